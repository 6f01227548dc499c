// SPDX-License-Identifier: MIT
// Draws the editor's images and writes them, in the stored image format, as C++ data:
//   make_artwork > editor/artwork/TavrinArtwork.inc
//   make_artwork 2x > editor/artwork/TavrinArtwork2x.inc   (twice the size, for screens of high density)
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

// "Mono" in pixel letters, 20 × 6 for the panel at its own size ...
const char* const kMonoLetters[] = {
    "X...X..............",  "XX.XX..............",  "X.X.X..XX..XXX...XX.",
    "X...X.X..X.X..X.X..X", "X...X.X..X.X..X.X..X", "X...X..XX..X..X..XX.",
};
// ... and 40 × 12, drawn again for the panel at twice its size: strokes of two pixels, the M's
// diagonals and the bows' corners in steps of one.
const char* const kMonoLetters2x[] = {
    "XX......XX..............................", "XXX....XXX..............................",
    "XXXX..XXXX..............................", "XX.XXXX.XX..............................",
    "XX..XX..XX....XXXX....XX.XXX......XXXX..", "XX......XX...XXXXXX...XXXXXXX....XXXXXX.",
    "XX......XX..XX....XX..XXX...XX..XX....XX", "XX......XX..XX....XX..XX....XX..XX....XX",
    "XX......XX..XX....XX..XX....XX..XX....XX", "XX......XX..XX....XX..XX....XX..XX....XX",
    "XX......XX...XXXXXX...XX....XX...XXXXXX.", "XX......XX....XXXX....XX....XX....XXXX..",
};

struct Letters {
    const char* const* rows;
    int height;
};

Letters lettersAt(int scale) { return scale == 1 ? Letters{kMonoLetters, 6} : Letters{kMonoLetters2x, 12}; }

// One frame of the button at `scale` pixels to the panel's pixel. Features one panel pixel wide are
// `scale` pixels wide; the shading is computed for every pixel, so nothing is a stretched copy.
void drawFrame(Picture& p, int left, bool down, int scale) {
    const int width = kFrameWidth * scale;
    const int height = kFrameHeight * scale;
    const int ring = 2 * scale;
    const Rgb wellDark{96, 96, 104};
    const Rgb wellLight{196, 196, 204};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The row and column in panel pixels, for the bands one panel pixel wide.
            const int unitX = x / scale;
            const int unitY = y / scale;
            Rgb c;
            if (x < ring || y < ring || x >= width - ring || y >= height - ring) {
                // A recessed well: shadowed at the top and left, lit at the bottom and right.
                const bool topLeft = (x < ring && y < height - x) || (y < ring && x < width - y);
                c = topLeft ? wellDark : wellLight;
            } else if (!down) {
                c = Rgb{151, 153, 160};
                if (unitY == 2 || unitX == 2)
                    c = Rgb{214, 215, 221};
                else if (unitY == kFrameHeight - 3 || unitX == kFrameWidth - 3)
                    c = Rgb{70, 71, 76};
                else if (unitY == kFrameHeight - 4 || unitX == kFrameWidth - 4)
                    c = Rgb{118, 119, 126};
            } else {
                const double t = static_cast<double>(y - 3 * scale) / ((kFrameHeight - 6) * scale);
                c = mix(Rgb{137, 138, 211}, Rgb{85, 86, 173}, std::clamp(t, 0.0, 1.0));
                if (unitY == 2 || unitX == 2)
                    c = Rgb{0, 0, 0};
                else if (unitY == kFrameHeight - 3 || unitX == kFrameWidth - 3)
                    c = Rgb{178, 179, 226};
            }
            p.at(left + x, y) = c;
        }
    }
    const Letters letters = lettersAt(scale);
    for (int y = 0; y < letters.height; ++y) {
        const std::string row = letters.rows[y];
        for (int x = 0; x < static_cast<int>(row.size()); ++x)
            if (row[static_cast<std::size_t>(x)] == 'X') p.at(left + 9 * scale + x, 7 * scale + y) = Rgb{0, 0, 0};
    }
}

Picture makeButton(int scale) {
    Picture p(2 * kFrameWidth * scale, kFrameHeight * scale);
    drawFrame(p, 0, false, scale);
    drawFrame(p, kFrameWidth * scale, true, scale);
    return p;
}

Picture makeBackground(const Picture& button, int scale) {
    Picture p(kPanelWidth * scale, kPanelHeight * scale);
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
    for (int y = 2 * scale; y < 4 * scale; ++y)
        for (int x = 0; x < p.width; ++x) p.at(x, y) = Rgb{214, 214, 222};
    const int edgeWidth = 4 * scale;
    for (int edge = 0; edge < edgeWidth; ++edge) {
        const double t = static_cast<double>(edgeWidth - edge) / edgeWidth;  // 1 at the outermost column
        for (int y = 0; y < p.height; ++y) {
            p.at(edge, y) = mix(p.at(edge, y), Rgb{108, 108, 115}, t);
            p.at(p.width - 1 - edge, y) = mix(p.at(p.width - 1 - edge, y), Rgb{63, 63, 69}, t);
        }
    }
    const int bevelRows = 5 * scale;
    for (int row = 0; row < bevelRows; ++row) {
        const Rgb bevel = mix(Rgb{130, 130, 141}, Rgb{43, 43, 47}, static_cast<double>(row) / (bevelRows - 1));
        for (int x = 0; x < p.width; ++x) p.at(x, p.height - bevelRows + row) = bevel;
    }
    // The button's well with the key down, one panel pixel taller than the button: its top row shows.
    const int frameWidth = kFrameWidth * scale;
    const int left = kButtonLeft * scale;
    const int top = kButtonTop * scale;
    for (int y = top - scale; y < top; ++y)
        for (int x = 0; x < frameWidth; ++x) p.at(left + x, y) = Rgb{96, 96, 104};
    for (int y = 0; y < kFrameHeight * scale; ++y)
        for (int x = 0; x < frameWidth; ++x)
            p.at(left + x, top + y) = button.px[static_cast<std::size_t>(y) * button.width + frameWidth + x];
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

int main(int argc, char** argv) {
    // Without an argument the images at the panel's own size; with "2x", those at twice its size.
    const bool twice = argc > 1 && std::string(argv[1]) == "2x";
    const int scale = twice ? 2 : 1;
    const char* suffix = twice ? "2x" : "";
    const Picture button = makeButton(scale);
    const Picture background = makeBackground(button, scale);
    std::printf(
        "// SPDX-License-Identifier: MIT\n"
        "// Generated by tools/make_artwork.cpp%s; change that program, not this file.\n"
        "// Rebuild with: cmake --build build --target artwork\n\n",
        twice ? " 2x" : "");
    if (twice) {
        std::printf(
            "// The panel and its button drawn at twice their size, for screens of high density: every size and\n"
            "// place of the panel's own images, doubled.\n\n");
    } else {
        std::printf(
            "// The panel's size, and the button's place on it and the size of one of its frames, in pixels.\n"
            "constexpr int kPanelWidth = %d;\nconstexpr int kPanelHeight = %d;\n"
            "constexpr int kMonoButtonLeft = %d;\nconstexpr int kMonoButtonTop = %d;\n"
            "constexpr int kMonoButtonWidth = %d;\nconstexpr int kMonoButtonHeight = %d;\n\n",
            kPanelWidth, kPanelHeight, kButtonLeft, kButtonTop, kFrameWidth, kFrameHeight);
    }
    emit((std::string("kBackgroundImage") + suffix).c_str(), background);
    emit((std::string("kMonoButtonImage") + suffix).c_str(), button);
    return 0;
}
