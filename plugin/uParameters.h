// SPDX-License-Identifier: MIT
// The plug-in's parameters, one row each: what a host is told of it, the value a fresh instance
// stores, what the plug-in derives from it and the editor control bound to it. Plain constants with
// no framework behind them, so that the plug-in, its editor and a build tool that describes the
// plug-in in another format read the same facts.
#pragma once

#include <cstdint>
#include <iterator>

namespace tavrin {

// What the plug-in derives from a parameter's real value.
enum class Derived : std::uint8_t {
    MonoFlag,  // set while the real value is exactly 1.0: the audio folds to mono
};

// The editor control bound to a parameter.
enum class ParameterControl : std::uint8_t { None, MonoButton };

struct ParameterFacts {
    std::int32_t index;
    const char* name;   // at most 30 characters
    const char* units;  // at most 8 characters
    float minimum;      // the real value of a stored 0.0
    float maximum;      // the real value of a stored 1.0
    float initial;      // stored by a fresh instance, on the 0 to 1 scale hosts see
    Derived derived;
    ParameterControl control;
};

inline constexpr std::int32_t kMonoParameter = 0;

inline constexpr ParameterFacts kParameters[] = {
    {kMonoParameter, "Mono Pressed", " ", 0.0f, 1.0f, 1.0f, Derived::MonoFlag, ParameterControl::MonoButton},
};

inline constexpr std::int32_t kParameterCount = static_cast<std::int32_t>(std::size(kParameters));

// Each row's index is its place in the table, the index hosts use.
constexpr bool rowsInIndexOrder() {
    for (std::int32_t i = 0; i < kParameterCount; ++i)
        if (kParameters[i].index != i) return false;
    return true;
}
static_assert(rowsInIndexOrder(), "each parameter's row stands at its index");

}  // namespace tavrin
