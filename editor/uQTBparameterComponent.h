// SPDX-License-Identifier: MIT
// Binding components: each ties one editor control to one parameter and holds the editor's copy of
// the value. They never talk to the plug-in; the editor window does. Editor thread only.
#pragma once

#include <cstdint>

#include "ui/Toolkit.h"

class QTBpComponent {
public:
    QTBpComponent(std::int32_t parameterIndex, std::int32_t extra)
        : value_(0.0f), extra_(extra), parameterIndex_(parameterIndex) {}
    virtual ~QTBpComponent() = default;

    // Brings the control's look in line with the value; the base has no control.
    virtual void UpdateControl() {}
    // Stores the value; the control is not touched until UpdateControl.
    virtual void SetValue(float value) { value_ = value; }
    virtual float GetValue() { return value_; }

    std::int32_t ParameterIndex() const { return parameterIndex_; }
    std::int32_t Extra() const { return extra_; }

private:
    float value_;
    std::int32_t extra_;
    std::int32_t parameterIndex_;
};

// Binds a two-state glyph button: 1.0 is down, every other value up.
class QTBbuttonPComponent : public QTBpComponent {
public:
    // The button is not owned; its Tag becomes the parameter index and its Down state is left alone.
    QTBbuttonPComponent(std::int32_t parameterIndex, std::int32_t extra, vst2fw::ui::TDIBGlyphButton* button);

    // Writes Down only when it differs from what the value stands for, so an in-step refresh paints nothing.
    void UpdateControl() override;
    // 1.0 becomes 0.0; any other value becomes 1.0. The button is not touched.
    void Toggle();

private:
    vst2fw::ui::TDIBGlyphButton* button_;
};
