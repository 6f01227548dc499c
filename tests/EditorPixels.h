// SPDX-License-Identifier: MIT
// Whether pixels read back from the screen show the editor as its artwork draws it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "EditorArtwork.h"

namespace artwork {

// pixels: 0x00RRGGBB, rows top to bottom, as many as the editor has at pixel scale `scale`.
inline ::testing::AssertionResult showsEditor(const std::vector<std::uint32_t>& pixels, bool down, int scale = 1) {
    const int width = scale * kPanelWidth;
    const int height = scale * kPanelHeight;
    if (pixels.size() != static_cast<std::size_t>(width) * height) return ::testing::AssertionFailure() << "no pixels";
    int wrong = 0;
    int firstX = -1;
    int firstY = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[static_cast<std::size_t>(y) * width + x] != expectedPixel(x, y, down, scale) && wrong++ == 0) {
                firstX = x;
                firstY = y;
            }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ, first at " << firstX << "," << firstY;
}

}  // namespace artwork
