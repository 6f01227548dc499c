// SPDX-License-Identifier: MIT
// Tavrin: folds a stereo pair to mono while "Mono Pressed" stores exactly 1.0, and passes it through
// otherwise, 2048 frames late either way.
#pragma once

#include <atomic>
#include <cstdint>

#include "DVstTemplate.h"
#include "uBlockDecision.h"

class APlugin : public vst2fw::TVstTemplate {
public:
    explicit APlugin(vst2::HostCallback host);

protected:
    void resume() override {}
    void parameterInitialisation() override;
    void processBlock(const vst2fw::TArrayOfSingleArray& block, std::int32_t frames) override;
    void handOutFrames(const vst2fw::TArrayOfSingleArray& block, std::int32_t first, std::int32_t frames,
                       float* const* outputs, std::int32_t outputOffset, bool accumulate) override;

private:
    static vst2fw::PluginSettings Settings();
    // Derives from the stored value what its row of the parameter facts says. Runs on whichever
    // thread stored the parameter.
    void ParameterChange(std::int32_t index);
    // Runs on the editor's thread at every effEditIdle while the window exists. It only confirms that
    // the window is the plug-in's own: the place for work the editor would want at the host's idle.
    void EditorIdle(vst2fw::ui::TForm* window);

    // 1 while parameter 0 stores exactly 1.0, else 0; it starts at 1, as the fresh 1.0 says. The only
    // state the audio thread shares with the others. A byte holding 0 or 1 rather than a bool, so a
    // read goes straight into a mask without being normalised.
    std::atomic<std::uint8_t> monoFlag_{1};

    // What the block routine decided for each frame of the finished block, sized for the framework's
    // block.
    TBlockDecision decision_;
};
