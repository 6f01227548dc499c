// SPDX-License-Identifier: MIT
// White-box: what the effect record cannot show. The display text's rounding, UTF-8's edges, the glyph
// button's order of OnClick and Down, the binding components' rules, the stored images, and a form's
// pixel scale.
#include <gtest/gtest.h>

#include <cstring>

#include "EditorArtwork.h"
#include "Text.h"
#include "headless_display.h"
#include "ui/Toolkit.h"
#include "uQTBparameterComponent.h"
#include "utf8.h"

using vst2fw::ui::MouseButton;
using vst2fw::ui::TDIBGlyphButton;

TEST(TwoDecimals, RoundsHalfUpOnTheExactValue) {
    struct {
        float value;
        const char* separator;
        const char* text;
    } cases[] = {
        {1.0f, ".", "1.00"},
        {0.0f, ".", "0.00"},
        {-0.0f, ".", "0.00"},
        {0.5f, ".", "0.50"},
        {0.125f, ".", "0.13"},
        {0.625f, ".", "0.63"},
        {0.375f, ".", "0.38"},
        {0.005f, ".", "0.00"},
        {0.015f, ".", "0.01"},
        {0.994f, ".", "0.99"},
        {0.995f, ".", "1.00"},
        {0.999f, ".", "1.00"},
        {0.99999994f, ".", "1.00"},
        {1.0f, ",", "1,00"},
        {0.25f, "\xD9\xAB",
         "0\xD9\xAB"
         "25"},
        {-0.125f, ".", "-0.13"},
        {-0.001f, ".", "0.00"},
        {123.455f, ".", "123.46"},
        {2.5e20f, ".", "250000005010219335680.00"},
    };
    for (const auto& c : cases) {
        char text[64];
        vst2fw::formatTwoDecimals(c.value, c.separator, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.value;
    }
}

TEST(CopyText, AlwaysTerminatesWithinTheCapacity) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(vst2fw::copyText(buffer, 4, "Tavrin"), 3u);
    EXPECT_STREQ(buffer, "Tav");
    EXPECT_EQ(buffer[4], 'x');
    EXPECT_EQ(vst2fw::copyText(buffer, sizeof buffer, nullptr), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(vst2fw::copyText(nullptr, 8, "a"), 0u);
    EXPECT_EQ(vst2fw::copyText(buffer, 0, "a"), 0u);
}

// Unicode's table of well-formed sequences at its edges, as the plug-in judges program names and the
// host its JSON texts; a sequence cut short by the end of the bytes is judged on the bytes there.
TEST(Utf8, JudgesSequencesAtTheEdgesOfUnicodesTable) {
    struct {
        const char* bytes;
        std::size_t wholeLength;  // of the well-formed sequence they hold; 0: none
        bool opens;               // they may open one
    } cases[] = {
        {"a", 1, true},
        {"\x7F", 1, true},
        {"\x80", 0, false},
        {"\xC1\xBF", 0, false},
        {"\xC2\x80", 2, true},
        {"\xDF\xBF", 2, true},
        {"\xC2\x7F", 0, false},
        {"\xE0\x9F\xBF", 0, false},
        {"\xE0\xA0\x80", 3, true},
        {"\xED\x9F\xBF", 3, true},
        {"\xED\xA0\x80", 0, false},
        {"\xEF\xBF\xBF", 3, true},
        {"\xF0\x8F\xBF\xBF", 0, false},
        {"\xF0\x90\x80\x80", 4, true},
        {"\xF4\x8F\xBF\xBF", 4, true},
        {"\xF4\x90\x80\x80", 0, false},
        {"\xF5\x80\x80\x80", 0, false},
        {"\xE2\x82", 0, true},
        {"\xF0", 0, true},
        {"\xE0\x80", 0, false},
        {"\xED\xA0", 0, false},
        {"\xF4\x90", 0, false},
    };
    for (const auto& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes);
        const std::size_t available = std::strlen(c.bytes);
        EXPECT_EQ(utf8::wholeSequenceLength(bytes, available), c.wholeLength) << ::testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8::opensSequence(bytes, available), c.opens) << ::testing::PrintToString(c.bytes);
    }
}

namespace {

struct ClickRecorder {
    void Clicked(vst2fw::ui::TControl* sender) {
        downDuringClick.push_back(static_cast<TDIBGlyphButton*>(sender)->Down());
    }
    std::vector<bool> downDuringClick;
};

struct Button : ::testing::Test {
    Button() {
        button.SetBounds(0, 0, artwork::kMonoButtonWidth, artwork::kMonoButtonHeight);
        button.ToggleDown = true;
        button.OnClick.attach<ClickRecorder, &ClickRecorder::Clicked>(&recorder);
    }
    void click(bool secondOfDouble = false) {
        button.MouseDown(MouseButton::Left, 5, 5, secondOfDouble);
        button.MouseUp(MouseButton::Left, 5, 5);
    }
    TDIBGlyphButton button{nullptr};
    ClickRecorder recorder;
};

}  // namespace

TEST_F(Button, OnClickRunsBeforeDownFlips) {
    click();
    click();
    EXPECT_EQ(recorder.downDuringClick, (std::vector<bool>{false, true}));
    EXPECT_FALSE(button.Down());
}

TEST_F(Button, DownFromCodeRaisesNothing) {
    button.SetDown(true);
    button.SetDown(false);
    button.SetDown(false);
    EXPECT_TRUE(recorder.downDuringClick.empty());
}

TEST_F(Button, OnlyAPressAndReleaseOnTheButtonIsAClick) {
    click(true);  // the second press of a double click
    button.MouseDown(MouseButton::Left, 5, 5, false);
    button.MouseUp(MouseButton::Left, artwork::kMonoButtonWidth + 2, 5);
    button.MouseDown(MouseButton::Other, 5, 5, false);
    button.MouseUp(MouseButton::Other, 5, 5);
    button.MouseUp(MouseButton::Left, 5, 5);  // a release with no press
    EXPECT_TRUE(recorder.downDuringClick.empty());
    EXPECT_FALSE(button.Down());
}

TEST(ButtonComponent, TogglesAndUpdatesOnlyOnADifference) {
    TDIBGlyphButton button{nullptr};
    button.Tag = 7;
    button.SetDown(true);
    QTBbuttonPComponent component(3, 0, &button);
    EXPECT_EQ(button.Tag, 3);
    EXPECT_TRUE(button.Down()) << "creation leaves Down alone";
    EXPECT_EQ(component.GetValue(), 0.0f);
    component.UpdateControl();
    EXPECT_FALSE(button.Down());

    struct {
        float before, after;
    } toggles[] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {0.99999994f, 1.0f}};
    for (const auto& t : toggles) {
        component.SetValue(t.before);
        component.Toggle();
        EXPECT_EQ(component.GetValue(), t.after) << t.before;
    }
    component.SetValue(1.0f);
    EXPECT_FALSE(button.Down()) << "SetValue leaves the button until UpdateControl";
    component.UpdateControl();
    EXPECT_TRUE(button.Down());
    component.SetValue(0.99f);
    component.UpdateControl();
    EXPECT_FALSE(button.Down());
}

TEST(Artwork, StoredImagesHaveTheirSizesAndAreOpaque) {
    using artwork::kMonoButtonHeight;
    using artwork::kMonoButtonWidth;
    using artwork::kPanelHeight;
    using artwork::kPanelWidth;
    // Each stored image is its size in two 16-bit words, then 4 bytes a pixel.
    EXPECT_EQ(sizeof artwork::kBackgroundImage, 4u + 4u * kPanelWidth * kPanelHeight);
    EXPECT_EQ(sizeof artwork::kMonoButtonImage, 4u + 4u * 2 * kMonoButtonWidth * kMonoButtonHeight);
    const artwork::Image& bg = artwork::background();
    const artwork::Image& button = artwork::button();
    EXPECT_EQ(bg.width, kPanelWidth);
    EXPECT_EQ(bg.height, kPanelHeight);
    EXPECT_EQ(button.width, 2 * kMonoButtonWidth) << "two frames side by side";
    EXPECT_EQ(button.height, kMonoButtonHeight);
    for (auto a : bg.alpha) ASSERT_EQ(a, 255);
    for (auto a : button.alpha) ASSERT_EQ(a, 255);

    // The two frames differ on the key and agree on the well around it.
    int keyDifferences = 0;
    constexpr int kWellPixels = 2;
    for (int y = 0; y < kMonoButtonHeight; ++y)
        for (int x = 0; x < kMonoButtonWidth; ++x) {
            const bool well = x < kWellPixels || y < kWellPixels || x >= kMonoButtonWidth - kWellPixels ||
                              y >= kMonoButtonHeight - kWellPixels;
            const bool differs = button.at(x, y) != button.at(x + kMonoButtonWidth, y);
            if (well) {
                EXPECT_FALSE(differs) << x << "," << y;
            }
            keyDifferences += differs ? 1 : 0;
        }
    EXPECT_GT(keyDifferences, (kMonoButtonWidth - 2 * kWellPixels) * (kMonoButtonHeight - 2 * kWellPixels) / 2);
    // "Mono" in black on both frames.
    EXPECT_EQ(button.at(9, 7), 0u);
    EXPECT_EQ(button.at(9 + kMonoButtonWidth, 7), 0u);
    // The background's well shows the key down just under the button's place.
    EXPECT_EQ(bg.at(artwork::kMonoButtonLeft + 20, artwork::kMonoButtonTop + 10), button.at(kMonoButtonWidth + 20, 10));

    const auto decoded = vst2fw::ui::TDIBImage::fromStored(artwork::kMonoButtonImage, sizeof artwork::kMonoButtonImage);
    ASSERT_EQ(decoded.width, 2 * kMonoButtonWidth);
    EXPECT_EQ(decoded.pixel(50, 3) & 0xFFFFFFu, button.at(50, 3)) << "the toolkit reads the rows the same way up";
    EXPECT_TRUE(vst2fw::ui::TDIBImage::fromStored(artwork::kMonoButtonImage, 100).empty());
}

// A form at twice the pixel density: its window and the images drawn in it are twice the size of its
// layout, and the pointer's pixels map back to the layout's units.
TEST(Form, LaysOutInUnitsOfItsPixelScale) {
    constexpr int kScale = 2;
    std::vector<std::uint32_t> parentPixels(static_cast<std::size_t>(16) * 8, 0u);
    HeadlessDisplay display{};
    display.magic = HEADLESS_DISPLAY_MAGIC;
    display.width = 16;
    display.height = 8;
    display.pixels = parentPixels.data();

    vst2fw::ui::TForm form(4, 2, kScale);
    ASSERT_TRUE(form.CreateParented(&display));
    EXPECT_EQ(form.ClientWidth(), 8);
    EXPECT_EQ(form.ClientHeight(), 4);
    // A 2-frame glyph of 1 × 1 units: 4 × 2 pixels, frame 0 in one colour, frame 1 in another.
    constexpr std::uint32_t kUp = 0xFF112233u;
    constexpr std::uint32_t kDown = 0xFF445566u;
    vst2fw::ui::TDIBImage glyph;
    glyph.width = 2 * kScale;
    glyph.height = kScale;
    glyph.pixels = {kUp, kUp, kDown, kDown, kUp, kUp, kDown, kDown};
    vst2fw::ui::TDIBImageList images;
    images.Add(glyph);
    TDIBGlyphButton button{&form};
    button.SetBounds(1, 1, 1, 1);
    button.SetGlyph(&images, 0);
    button.ToggleDown = true;
    form.SetBounds(0, 0, 4, 2);
    EXPECT_EQ(display.childWidth, 8) << "the window is in pixels";
    form.Show();
    form.PumpEvents();
    const auto pixel = [&](int x, int y) { return parentPixels[static_cast<std::size_t>(y) * display.width + x]; };
    for (int y = 2; y < 4; ++y)
        for (int x = 2; x < 4; ++x) EXPECT_EQ(pixel(x, y), kUp) << x << "," << y;
    EXPECT_EQ(pixel(1, 2), form.Color) << "the button's unit and no more";

    // Pixel 3, 3 lies in unit 1, 1: on the button.
    display.input[display.inputCount++] = {HEADLESS_LEFT_DOWN, 3, 3};
    display.input[display.inputCount++] = {HEADLESS_LEFT_UP, 3, 3};
    form.PumpEvents();
    EXPECT_TRUE(button.Down());
    EXPECT_EQ(pixel(2, 2), kDown);
    // Pixel 4, 3 lies in unit 2, 1: beside it.
    display.input[display.inputCount++] = {HEADLESS_LEFT_DOWN, 4, 3};
    display.input[display.inputCount++] = {HEADLESS_LEFT_UP, 4, 3};
    form.PumpEvents();
    EXPECT_TRUE(button.Down());
}
