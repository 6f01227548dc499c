// SPDX-License-Identifier: MIT
#include "uQTBparameterComponent.h"

QTBbuttonPComponent::QTBbuttonPComponent(std::int32_t parameterIndex, std::int32_t extra,
                                         vst2fw::ui::TDIBGlyphButton* button)
    : QTBpComponent(parameterIndex, extra), button_(button) {
    // With the Tag set, the button carries its parameter index, which the editor's click handler
    // uses to find this component.
    if (button_ != nullptr) button_->Tag = parameterIndex;
}

void QTBbuttonPComponent::UpdateControl() {
    if (button_ == nullptr) return;
    const bool down = GetValue() == 1.0f;
    if (button_->Down() != down) button_->SetDown(down);
}

void QTBbuttonPComponent::Toggle() { SetValue(GetValue() == 1.0f ? 0.0f : 1.0f); }
