// SPDX-License-Identifier: MIT
// The plug-in's own editor: a 132 × 36 bitmap panel with one toggle button bound to parameter 0, drawn
// pixel for pixel or, for screens of high density, at twice the size from artwork of that size.
#pragma once

#include <array>
#include <memory>

#include "AudioEffect.h"
#include "ui/Toolkit.h"
#include "uParameters.h"
#include "uQTBparameterComponent.h"

class TPluginEditorWindow : public vst2fw::ui::TForm {
public:
    static constexpr int kUpdateIntervalMs = 50;

    // The editor window class: a new window inside parent at pixelScale 1 or 2, or null when the window
    // system refuses.
    static std::unique_ptr<vst2fw::ui::TForm> Create(void* parent, int pixelScale);

    explicit TPluginEditorWindow(int pixelScale = 1);

    vst2fw::ui::TDIBImageList DIBImageList1;
    vst2fw::ui::TDIBImageContainer bg{this};
    vst2fw::ui::TDIBGlyphButton MonoButton{&bg};
    vst2fw::ui::TDIBTimer updater{*this};

private:
    std::intptr_t OpenHandshake(std::uintptr_t plugin, std::uintptr_t unused);
    void UpdaterTimer(vst2fw::ui::TDIBTimer* sender);
    void SimpleButtonClick(vst2fw::ui::TControl* Sender);
    // Takes the plug-in's stored value into each binding component, then refreshes its control.
    void FollowParameters();
    // The button a parameter's row names as its control; null for none.
    vst2fw::ui::TDIBGlyphButton* ButtonOf(tavrin::ParameterControl control);

    vst2fw::AudioEffect* plugin_ = nullptr;
    // One slot for each parameter, at its index; empty for a parameter without a control.
    std::array<std::unique_ptr<QTBpComponent>, tavrin::kParameterCount> components_;
    // Set while UpdaterTimer brings the controls in line, so that a click raised by that work is not
    // taken for the user's.
    bool updating_ = false;
};
