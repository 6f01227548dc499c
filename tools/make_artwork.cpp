// SPDX-License-Identifier: MIT
// Draws the editor's images and writes them, in the stored image format, as C++ data:
//   make_artwork > editor/artwork/TavrinArtwork.inc
// Stored format: width and height as little-endian u16, then blue, green, red, alpha per pixel,
// bottom row first, alpha 255 everywhere.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

struct Picture {
    int width, height;
    std::vector<Rgb> px;
    Picture(int w, int h) : width(w), height(h), px(static_cast<std::size_t>(w) * h, Rgb{0, 0, 0}) {}
    Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
};

int clampByte(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

Rgb mix(Rgb a, Rgb b, double t) {
    return {clampByte(a.r + (b.r - a.r) * t), clampByte(a.g + (b.g - a.g) * t), clampByte(a.b + (b.b - a.b) * t)};
}

Rgb shade(Rgb c, int delta) { return {clampByte(c.r + delta), clampByte(c.g + delta), clampByte(c.b + delta)}; }

// A small deterministic generator, so the images come out the same on every run.
std::uint32_t noiseState = 0x1234567u;
double noise() {
    noiseState = noiseState * 1664525u + 1013904223u;
    return static_cast<double>(noiseState >> 8) / static_cast<double>(1u << 24);
}

// The panel, and the button's place on it and the size of each of its two frames.
constexpr int kPanelWidth = 132;
constexpr int kPanelHeight = 36;
constexpr int kFrameWidth = 38;
constexpr int kFrameHeight = 20;
constexpr int kButtonLeft = 47;
constexpr int kButtonTop = 8;

// "Mono" in pixel letters, 20 × 6.
const char* const kMonoLetters[6] = {
    "X...X..............",  "XX.XX..............",  "X.X.X..XX..XXX...XX.",
    "X...X.X..X.X..X.X..X", "X...X.X..X.X..X.X..X", "X...X..XX..X..X..XX.",
};

void drawFrame(Picture& p, int left, bool down) {
    const Rgb wellDark{96, 96, 104};
    const Rgb wellLight{196, 196, 204};
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const bool ring = x < 2 || y < 2 || x >= kFrameWidth - 2 || y >= kFrameHeight - 2;
            Rgb c;
            if (ring) {
                // A recessed well: shadowed at the top and left, lit at the bottom and right.
                const bool topLeft = (x < 2 && y < kFrameHeight - x) || (y < 2 && x < kFrameWidth - y);
                c = topLeft ? wellDark : wellLight;
            } else if (!down) {
                c = Rgb{151, 153, 160};
                if (y == 2 || x == 2)
                    c = Rgb{214, 215, 221};
                else if (y == kFrameHeight - 3 || x == kFrameWidth - 3)
                    c = Rgb{70, 71, 76};
                else if (y == kFrameHeight - 4 || x == kFrameWidth - 4)
                    c = Rgb{118, 119, 126};
            } else {
                const double t = static_cast<double>(y - 3) / (kFrameHeight - 6);
                c = mix(Rgb{137, 138, 211}, Rgb{85, 86, 173}, std::clamp(t, 0.0, 1.0));
                if (y == 2 || x == 2)
                    c = Rgb{0, 0, 0};
                else if (y == kFrameHeight - 3 || x == kFrameWidth - 3)
                    c = Rgb{178, 179, 226};
            }
            p.at(left + x, y) = c;
        }
    }
    for (int y = 0; y < 6; ++y) {
        const std::string row = kMonoLetters[y];
        for (int x = 0; x < 20 && x < static_cast<int>(row.size()); ++x)
            if (row[static_cast<std::size_t>(x)] == 'X') p.at(left + 9 + x, 7 + y) = Rgb{0, 0, 0};
    }
}

Picture makeButton() {
    Picture p(2 * kFrameWidth, kFrameHeight);
    drawFrame(p, 0, false);
    drawFrame(p, kFrameWidth, true);
    return p;
}

Picture makeBackground(const Picture& button) {
    Picture p(kPanelWidth, kPanelHeight);
    const Rgb leftMetal{174, 174, 186};
    const Rgb rightMetal{136, 136, 149};
    for (int y = 0; y < p.height; ++y) {
        // Brushed metal: each row carries its own faint streak, which wanders slowly along x.
        const double rowStreak = (noise() - 0.5) * 10.0;
        double wander = 0.0;
        for (int x = 0; x < p.width; ++x) {
            wander = wander * 0.85 + (noise() - 0.5) * 2.0;
            const Rgb base = mix(leftMetal, rightMetal, static_cast<double>(x) / (p.width - 1));
            p.at(x, y) = shade(base, static_cast<int>(std::lround(rowStreak + wander)));
        }
    }
    for (int x = 0; x < p.width; ++x) {
        p.at(x, 2) = Rgb{214, 214, 222};
        p.at(x, 3) = Rgb{214, 214, 222};
    }
    for (int edge = 0; edge < 4; ++edge) {
        const double t = (4.0 - edge) / 4.0;  // 1 at the outermost column
        for (int y = 0; y < p.height; ++y) {
            p.at(edge, y) = mix(p.at(edge, y), Rgb{108, 108, 115}, t);
            p.at(p.width - 1 - edge, y) = mix(p.at(p.width - 1 - edge, y), Rgb{63, 63, 69}, t);
        }
    }
    for (int row = 0; row < 5; ++row) {
        const Rgb bevel = mix(Rgb{130, 130, 141}, Rgb{43, 43, 47}, row / 4.0);
        for (int x = 0; x < p.width; ++x) p.at(x, p.height - 5 + row) = bevel;
    }
    // The button's well with the key down, one pixel taller than the button: its top row shows.
    for (int x = 0; x < kFrameWidth; ++x) p.at(kButtonLeft + x, kButtonTop - 1) = Rgb{96, 96, 104};
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            p.at(kButtonLeft + x, kButtonTop + y) =
                button.px[static_cast<std::size_t>(y) * button.width + kFrameWidth + x];
    return p;
}

void emit(const char* name, const Picture& p) {
    std::vector<unsigned char> bytes;
    bytes.push_back(static_cast<unsigned char>(p.width & 0xFF));
    bytes.push_back(static_cast<unsigned char>(p.width >> 8));
    bytes.push_back(static_cast<unsigned char>(p.height & 0xFF));
    bytes.push_back(static_cast<unsigned char>(p.height >> 8));
    for (int y = p.height - 1; y >= 0; --y) {
        for (int x = 0; x < p.width; ++x) {
            const Rgb c = p.px[static_cast<std::size_t>(y) * p.width + x];
            bytes.push_back(static_cast<unsigned char>(c.b));
            bytes.push_back(static_cast<unsigned char>(c.g));
            bytes.push_back(static_cast<unsigned char>(c.r));
            bytes.push_back(255);
        }
    }
    std::printf("const unsigned char %s[%zu] = {", name, bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) std::printf("%s%u,", i % 24 == 0 ? "\n    " : "", bytes[i]);
    std::printf("\n};\n\n");
}

}  // namespace

int main() {
    const Picture button = makeButton();
    const Picture background = makeBackground(button);
    std::printf(
        "// SPDX-License-Identifier: MIT\n"
        "// Generated by tools/make_artwork.cpp; change that program, not this file.\n"
        "// Rebuild with: cmake --build build --target artwork\n\n");
    std::printf(
        "// The panel's size, and the button's place on it and the size of one of its frames, in pixels.\n"
        "constexpr int kPanelWidth = %d;\nconstexpr int kPanelHeight = %d;\n"
        "constexpr int kMonoButtonLeft = %d;\nconstexpr int kMonoButtonTop = %d;\n"
        "constexpr int kMonoButtonWidth = %d;\nconstexpr int kMonoButtonHeight = %d;\n\n",
        kPanelWidth, kPanelHeight, kButtonLeft, kButtonTop, kFrameWidth, kFrameHeight);
    emit("kBackgroundImage", background);
    emit("kMonoButtonImage", button);
    return 0;
}
