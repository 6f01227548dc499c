// SPDX-License-Identifier: MIT
// The X11 side of the test window, for the X11 tests that also make windows of their own.
// gtest before this: Xlib's macros (None, Status...) would rename its declarations.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace testhost::x11 {

// The windows inside window, bottom to top.
std::vector<Window> childrenOf(Display* display, Window window);

// The pixels at the top left of window, rows top to bottom, 0xAARRGGBB: the colour its visual's masks
// select, and AA 0xFF where the bits of its depth outside those masks, which a 32-bit visual reads as
// alpha, are all ones (a depth without such bits is opaque), else 0. Empty when they cannot be read.
std::vector<std::uint32_t> pixelsOf(Display* display, Window window, int width, int height);

}  // namespace testhost::x11
