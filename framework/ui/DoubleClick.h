// SPDX-License-Identifier: MIT
// The double-click rule of the backends whose window system has none: a press within 500 ms and
// 4 pixels of the previous press is the second press of a double click, as on Windows.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace vst2fw::ui {

class DoubleClickRule {
public:
    static constexpr std::int64_t kIntervalMs = 500;
    static constexpr int kDistancePx = 4;

    // Classifies a left press; a double click does not start a new pair.
    bool isDoubleClick(int x, int y, std::int64_t timeMs) {
        const bool doubled = havePrevious_ && timeMs - previousMs_ <= kIntervalMs &&
                             std::abs(x - previousX_) <= kDistancePx && std::abs(y - previousY_) <= kDistancePx;
        havePrevious_ = !doubled;
        previousX_ = x;
        previousY_ = y;
        previousMs_ = timeMs;
        return doubled;
    }

private:
    bool havePrevious_ = false;
    int previousX_ = 0;
    int previousY_ = 0;
    std::int64_t previousMs_ = 0;
};

}  // namespace vst2fw::ui
