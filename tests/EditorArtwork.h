// SPDX-License-Identifier: MIT
// The editor's images as the product stores them, decoded here on their own, so tests can say what
// the editor's pixels must be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace artwork {

#include "../editor/artwork/TavrinArtwork.inc"
#include "../editor/artwork/TavrinArtwork2x.inc"

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0x00RRGGBB, rows top to bottom
    std::vector<std::uint8_t> alpha;
    std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

inline Image decode(const unsigned char* data, std::size_t size) {
    Image image;
    image.width = data[0] | (data[1] << 8);
    image.height = data[2] | (data[3] << 8);
    if (size != 4 + 4 * static_cast<std::size_t>(image.width) * image.height) return Image{};
    image.rgb.resize(static_cast<std::size_t>(image.width) * image.height);
    image.alpha.resize(image.rgb.size());
    const unsigned char* p = data + 4;
    for (int y = image.height - 1; y >= 0; --y)
        for (int x = 0; x < image.width; ++x, p += 4) {
            const std::size_t i = static_cast<std::size_t>(y) * image.width + x;
            image.rgb[i] = static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[1]) << 8 | p[0];
            image.alpha[i] = p[3];
        }
    return image;
}

// Each stored image, decoded once.
template <const unsigned char* Stored, std::size_t Size>
const Image& decodedOnce() {
    static const Image image = decode(Stored, Size);
    return image;
}

inline const Image& background() { return decodedOnce<kBackgroundImage, sizeof kBackgroundImage>(); }
inline const Image& button() { return decodedOnce<kMonoButtonImage, sizeof kMonoButtonImage>(); }
// The same at twice the size, for screens of high density.
inline const Image& background2x() { return decodedOnce<kBackgroundImage2x, sizeof kBackgroundImage2x>(); }
inline const Image& button2x() { return decodedOnce<kMonoButtonImage2x, sizeof kMonoButtonImage2x>(); }

// What the editor at pixel scale `scale` (1 or 2) shows, 0x00RRGGBB at x, y, with the button up or down.
inline std::uint32_t expectedPixel(int x, int y, bool down, int scale = 1) {
    const Image& panel = scale == 1 ? background() : background2x();
    const Image& buttons = scale == 1 ? button() : button2x();
    const int bx = x - scale * kMonoButtonLeft;
    const int by = y - scale * kMonoButtonTop;
    if (bx >= 0 && by >= 0 && bx < scale * kMonoButtonWidth && by < scale * kMonoButtonHeight)
        return buttons.at(bx + (down ? scale * kMonoButtonWidth : 0), by);
    return panel.at(x, y);
}

}  // namespace artwork
