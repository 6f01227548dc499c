// Tavrin: folds a stereo pair to mono while "Mono Pressed" stores exactly 1.0, and passes it through
// otherwise, 2048 frames late either way.
#pragma once

#include <atomic>

#include "DVstTemplate.h"

class APlugin : public vst2fw::TVstTemplate {
public:
    explicit APlugin(vst2::HostCallback host);

    static constexpr std::int32_t kMonoParameter = 0;

protected:
    void resume() override {}
    void parameterInitialisation() override;
    void processBlock(const vst2fw::TArrayOfSingleArray& inputs, vst2fw::TArrayOfSingleArray& outputs,
                      std::int32_t frames) override;

private:
    static vst2fw::PluginSettings Settings();
    // Runs on whichever thread stored the parameter.
    void ParameterChange(std::int32_t index);
    // Runs on the editor's thread at every effEditIdle while the window exists.
    void EditorIdle(vst2fw::ui::TForm* window);

    // Set while parameter 0 stores exactly 1.0; it starts set, as the fresh 1.0 says. The only state
    // the audio thread shares with the others.
    std::atomic<bool> monoFlag_{true};
};
