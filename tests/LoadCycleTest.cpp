// SPDX-License-Identifier: MIT
// Hosts that rescan or reload plug-ins load and unload the library many times in one process, and
// some open the editor in between. Nothing may stay behind: after the first few cycles, resident
// memory stays where it was. Each library here is loaded by this process alone, so closing it unloads it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "HostHarness.h"
#include "HostPlatform.h"
#include "HostWindow.h"

using namespace testhost;

namespace {

constexpr int kWarmUpCycles = 10;
constexpr int kEditorEveryCycles = 10;
constexpr long kAllowedGrowthBytes = 1L << 20;

// Under a memory checker or sanitizer (TAVRIN_MEMORY_CHECKER set), whose own bookkeeping makes resident
// memory grow, there is no limit on it: the checker reports what was lost instead. TAVRIN_LOAD_CYCLES
// shortens the run where a cycle costs a thousand times more.
const bool kUnderMemoryChecker = std::getenv("TAVRIN_MEMORY_CHECKER") != nullptr;

int cycleCount() {
    const char* text = std::getenv("TAVRIN_LOAD_CYCLES");
    const int cycles = text != nullptr ? std::atoi(text) : 1000;
    return cycles > kWarmUpCycles ? cycles : kWarmUpCycles + 1;
}

void expectLittleGrowth(long growthBytes) {
    if (!kUnderMemoryChecker) {
        EXPECT_LT(growthBytes, kAllowedGrowthBytes);
    }
}

// Load, main, (editor,) effClose, unload, again and again; answers the growth after the warm-up.
long growthOverLoadCycles(const std::string& path, const std::function<void(RecordingHost&)>& useEditor) {
    const int cycles = cycleCount();
    long afterWarmUp = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        {
            PluginLibrary library(path);
            EXPECT_NE(library.entry(), nullptr) << library.error();
            if (library.entry() == nullptr) return 0;
            RecordingHost host;
            EXPECT_NE(host.load(library), nullptr);
            if (host.effect == nullptr) return 0;
            if (cycle % kEditorEveryCycles == 0) useEditor(host);
            host.close();
        }
        if (cycle == kWarmUpCycles) afterWarmUp = static_cast<long>(residentBytes());
    }
    const long growth = static_cast<long>(residentBytes()) - afterWarmUp;
    std::printf("%s: %d load cycles, resident memory after cycle %d grew by %ld KiB\n", path.c_str(), cycles,
                kWarmUpCycles, growth / 1024);
    return growth;
}

}  // namespace

TEST(LoadCycles, HeadlessEditorLeavesNothingBehind) {
    const long growth = growthOverLoadCycles(headlessPluginPath(), [](RecordingHost& host) {
        HeadlessParent parent;
        ASSERT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, parent.window()), 1);
        parent.click(60, 18);
        parent.display.nowMs += 100;
        host.dispatch(vst2::effEditIdle);
        host.dispatch(vst2::effEditClose);
    });
    expectLittleGrowth(growth);
}

TEST(LoadCycles, NativeEditorLeavesNothingBehind) {
    HostWindow window(200, 60);
    ASSERT_NE(window.handle(), nullptr) << window.error();
    const long growth = growthOverLoadCycles(pluginPath(), [&window](RecordingHost& host) {
        ASSERT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, window.handle()), 1);
        window.pump();
        host.dispatch(vst2::effEditIdle);
        host.dispatch(vst2::effEditClose);
        window.pump();
    });
    expectLittleGrowth(growth);
}
