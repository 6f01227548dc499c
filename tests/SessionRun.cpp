// SPDX-License-Identifier: MIT
// One whole session as a host runs it, for memory checkers: main, audio through both entries, the
// editor opened, clicked, idled and closed, and effClose. Exits non-zero when the plug-in misbehaves.
#include <cstdio>
#include <vector>

#include "HostHarness.h"

using namespace testhost;

int main() {
    PluginLibrary library(headlessPluginPath());
    if (library.entry() == nullptr) {
        std::fprintf(stderr, "%s\n", library.error().c_str());
        return 2;
    }
    RecordingHost host;
    vst2::AEffect* effect = host.load(library);
    if (effect == nullptr) return 2;
    host.dispatch(vst2::effOpen);
    host.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.dispatch(vst2::effSetBlockSize, 0, 512);
    host.dispatch(vst2::effMainsChanged, 0, 1);
    Stereo in(700);
    for (std::size_t i = 0; i < in.frames(); ++i) {
        in.left[i] = static_cast<float>(i);
        in.right[i] = -static_cast<float>(i);
    }
    Stereo silence(700);
    for (int call = 0; call < 20; ++call) {
        processReplacing(effect, in);
        process(effect, in, silence);
    }

    HeadlessParent parent;
    HeadlessDisplay& display = parent.display;
    for (int round = 0; round < 3; ++round) {
        if (host.dispatch(vst2::effEditOpen, 0, 0, &display) != 1) return 3;
        for (int click = 0; click < 4; ++click) {
            parent.click(60, 18);
            display.nowMs += 700;
            host.dispatch(vst2::effEditIdle);
        }
        host.dispatch(vst2::effEditClose);
    }
    char text[64];
    host.dispatch(vst2::effGetParamDisplay, 0, 0, text);
    processReplacing(effect, in);
    const bool heardClicks = host.callsOf(vst2::audioMasterAutomate).size() == 12;
    host.dispatch(vst2::effMainsChanged, 0, 0);
    // An editor still open at effClose goes with the plug-in.
    host.dispatch(vst2::effEditOpen, 0, 0, &display);
    host.close();
    std::printf("session: %s\n", heardClicks ? "ok" : "clicks missing");
    return heardClicks ? 0 : 1;
}
