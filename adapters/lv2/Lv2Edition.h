// SPDX-License-Identifier: MIT
// What never changes in the LV2 edition, since saved sessions name it: the plug-in's and the UI's URIs
// and each port's index and symbol. Read by the libraries and by the program that writes the bundle's
// description, so that the two cannot disagree.
#pragma once

#include <cstdint>

#include "EffectFacts.h"

namespace lv2edition {

inline constexpr char kPluginUri[] = "https://tavrin-audio.org/lv2/tavrin";
inline constexpr char kUiUri[] = "https://tavrin-audio.org/lv2/tavrin#ui";

enum Port : std::uint32_t {
    kInputLeft,
    kInputRight,
    kOutputLeft,
    kOutputRight,
    kMonoPressed,  // the control of the effect's parameter
    kLatency,      // the frames the output lags, for hosts to line it up
    kPortCount
};

// The effect's parameter behind the control port, a switch: above 0 is on (1.0), else off (0.0).
inline constexpr std::int32_t kControlParameter = adapter::facts::kMonoParameter;

// Each port's symbol, by index.
inline constexpr const char* kPortSymbols[kPortCount] = {"in_left",   "in_right",     "out_left",
                                                         "out_right", "mono_pressed", "latency"};

}  // namespace lv2edition
