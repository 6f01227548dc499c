// SPDX-License-Identifier: MIT
// The editor on the headless window system, driven as a host drives it: effEditGetRect, effEditOpen
// with the host's window, effEditIdle, effEditClose. Mouse input and time come from the display record.
#include <cstring>

#include "EditorArtwork.h"
#include "PluginFixture.h"

using namespace testhost;

namespace {

// The host's window. Pixel row 40 of this parent lies outside the editor and must keep SetUp's
// fill value.
constexpr int kParentWidth = 200;
constexpr int kParentHeight = 60;
// The button's centre in panel coordinates, the default point for click().
constexpr int kButtonCentreX = artwork::kMonoButtonLeft + artwork::kMonoButtonWidth / 2;
constexpr int kButtonCentreY = artwork::kMonoButtonTop + artwork::kMonoButtonHeight / 2;
// Simulated milliseconds added to the display clock before each idle in tick(), so time-based
// rules such as double clicks see time pass.
constexpr int kTickMs = 50;

class HeadlessEditorTest : public ::testing::Test {
protected:
    // Every parent pixel starts as 0x12345678. Its top byte is not 0xFF, so shows() rejects any
    // pixel the editor never painted.
    void SetUp() override {
        const PluginLibrary& library = sharedLibrary(headlessPluginPath());
        ASSERT_NE(library.entry(), nullptr) << library.error();
        ASSERT_NE(host.load(library), nullptr);
        effect = host.effect;
        std::fill(pixels.begin(), pixels.end(), 0x12345678u);
    }

    // The display record itself is passed as the host's window pointer.
    vst2::IntPtr open() { return host.dispatch(vst2::effEditOpen, 0, 0, &display); }
    void idle() { host.dispatch(vst2::effEditIdle); }
    void tick() {
        display.nowMs += kTickMs;
        idle();
    }
    // The assert keeps the append inside the display's fixed queue of HEADLESS_MAX_INPUT entries;
    // events queued here are read on a later effEditIdle, as the tests use them.
    void input(HeadlessInputKind kind, int x, int y) {
        ASSERT_LT(display.inputCount, HEADLESS_MAX_INPUT);
        display.input[display.inputCount++] = HeadlessInput{kind, x, y};
    }
    void click(int x = kButtonCentreX, int y = kButtonCentreY) {
        input(HEADLESS_LEFT_DOWN, x, y);
        input(HEADLESS_LEFT_UP, x, y);
    }
    // Returns a copy of the rectangle the plug-in points to. A null answer becomes all -1, so the
    // comparison fails visibly instead of dereferencing null.
    vst2::ERect rect() {
        vst2::ERect* r = nullptr;
        EXPECT_EQ(host.dispatch(vst2::effEditGetRect, 0, 0, &r), 1);
        return r != nullptr ? *r : vst2::ERect{-1, -1, -1, -1};
    }
    std::size_t automations() const { return host.callsOf(vst2::audioMasterAutomate).size(); }
    // Whether the whole editor area shows the background with the button up or down.
    bool shows(bool down) const {
        // The editor sits at the parent's origin, so rows are indexed by the parent's width. The
        // low 24 bits must match the artwork and the top byte must be 0xFF, fully opaque.
        for (int y = 0; y < artwork::kPanelHeight; ++y)
            for (int x = 0; x < artwork::kPanelWidth; ++x)
                if ((pixels[static_cast<std::size_t>(y) * kParentWidth + x] & 0xFFFFFFu) !=
                        artwork::expectedPixel(x, y, down) ||
                    (pixels[static_cast<std::size_t>(y) * kParentWidth + x] >> 24) != 0xFF)
                    return false;
        return true;
    }

    RecordingHost host;
    vst2::AEffect* effect = nullptr;
    HeadlessParent parent{kParentWidth, kParentHeight};
    HeadlessDisplay& display = parent.display;
    std::vector<std::uint32_t>& pixels = parent.pixels;
};

}  // namespace

// With no window yet the rectangle is all zeros. After an open it is the panel size, and it keeps
// that size after the close.
TEST_F(HeadlessEditorTest, RectIsEmptyBeforeAWindowAndKeptAfterIt) {
    vst2::ERect r = rect();
    EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), (std::vector<int>{0, 0, 0, 0}));
    ASSERT_EQ(open(), 1);
    r = rect();
    const std::vector<int> editorRect{0, 0, artwork::kPanelHeight, artwork::kPanelWidth};
    EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), editorRect);
    host.dispatch(vst2::effEditClose);
    r = rect();
    EXPECT_EQ((std::vector<int>{r.top, r.left, r.bottom, r.right}), editorRect);
    EXPECT_EQ(host.dispatch(vst2::effEditGetRect, 0, 0, nullptr), 0);
}

// The child appears at 0,0 with the panel's size, but its timer runs only after the first
// effEditIdle.
TEST_F(HeadlessEditorTest, OpensAVisibleChildAtTheOriginWithItsTimerStillOff) {
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(display.childCount, 1);
    EXPECT_EQ(display.childVisible, 1);
    EXPECT_EQ((std::vector<int>{display.childX, display.childY, display.childWidth, display.childHeight}),
              (std::vector<int>{0, 0, artwork::kPanelWidth, artwork::kPanelHeight}));
    EXPECT_EQ(display.childTimerRunning, 0) << "the timer starts with the open handshake";
    idle();
    EXPECT_EQ(display.childTimerRunning, 1);
    EXPECT_TRUE(shows(true)) << "a fresh instance stores 1.0, so the button opens down";
    // Index kParentWidth * 40 is x 0 on row 40, outside the editor.
    EXPECT_EQ(pixels[static_cast<std::size_t>(kParentWidth) * 40], 0x12345678u) << "nothing painted outside the editor";
}

// Opens are counted: two opens share one window, the first close keeps it, the second destroys it,
// and a third close with nothing open still answers 0.
TEST_F(HeadlessEditorTest, OpensAreCountedAndTheLastCloseDestroysTheWindow) {
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(open(), 1);
    EXPECT_EQ(display.childCount, 1) << "no second window";
    EXPECT_EQ(host.dispatch(vst2::effEditClose), 0);
    EXPECT_EQ(display.childCount, 1);
    EXPECT_EQ(host.dispatch(vst2::effEditClose), 0);
    EXPECT_EQ(display.childCount, 0);
    EXPECT_EQ(host.dispatch(vst2::effEditClose), 0);
    EXPECT_EQ(display.childCount, 0);
    EXPECT_EQ(open(), 1) << "a host that hides the editor closes it and opens it again";
    EXPECT_EQ(display.childCount, 1);
    idle();
    EXPECT_TRUE(shows(true));
}

// The parameter starts at 0.0, so the button shows up. onAutomate records the mode at the moment
// the host is told, which shows the value was stored and the mode switched before
// audioMasterAutomate.
TEST_F(HeadlessEditorTest, ClickStoresTheValueThenTellsTheHostOnce) {
    effect->setParameter(effect, 0, 0.0f);
    ASSERT_EQ(open(), 1);
    idle();
    ASSERT_TRUE(shows(false));
    Mode modeDuringAutomate = Mode::Other;
    host.onAutomate = [&](const HostCall&) { modeDuringAutomate = observeMode(effect); };

    click();
    idle();
    auto automate = host.callsOf(vst2::audioMasterAutomate);
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_EQ(automate[0].index, 0);
    EXPECT_EQ(automate[0].value, 0);
    EXPECT_EQ(automate[0].ptr, nullptr);
    EXPECT_EQ(automate[0].opt, 1.0f);
    EXPECT_EQ(automate[0].parameterAtCall, 1.0f) << "stored before the host hears of it";
    EXPECT_EQ(modeDuringAutomate, Mode::Mono) << "the mono flag follows before the host hears of it";
    EXPECT_TRUE(shows(true));

    display.nowMs += 1000;  // a second click, not the second half of a double click
    click();
    idle();
    automate = host.callsOf(vst2::audioMasterAutomate);
    ASSERT_EQ(automate.size(), 2u);
    EXPECT_EQ(automate[1].opt, 0.0f);
    EXPECT_EQ(modeDuringAutomate, Mode::PassThrough);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.0f);
    EXPECT_TRUE(shows(false));
    // Five ticks while the button and the parameter agree must send no further automation.
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_EQ(automations(), 2u) << "ticks in step change nothing";
    EXPECT_TRUE(shows(false));
}

// A click queued before the first idle is still handled once the editor has started, giving one
// automation and a parameter of 1.0.
TEST_F(HeadlessEditorTest, TheHandshakeComesBeforeAClickAlreadyQueued) {
    effect->setParameter(effect, 0, 0.0f);
    ASSERT_EQ(open(), 1);
    click();  // queued before the first idle
    idle();
    EXPECT_EQ(automations(), 1u);
    EXPECT_EQ(effect->getParameter(effect, 0), 1.0f);
}

// The four-event gestures are fed in two halves, with an idle and gapMs of clock between them; the
// others go in at once. A double click 120 ms apart and one pixel over counts once, clicks 700 ms
// apart or 16 pixels apart count twice, a press or release off the button counts nothing, and
// leaving then returning before release counts once.
TEST_F(HeadlessEditorTest, ClickRulesOfTheButton) {
    struct Gesture {
        const char* name;
        std::vector<HeadlessInput> input;
        std::int64_t gapMs;  // between the two halves of input
        std::size_t automations;
    };
    const int x = kButtonCentreX;
    const int y = kButtonCentreY;
    const Gesture gestures[] = {
        {"double click",
         {{HEADLESS_LEFT_DOWN, x, y},
          {HEADLESS_LEFT_UP, x, y},
          {HEADLESS_LEFT_DOWN, x + 1, y},
          {HEADLESS_LEFT_UP, x + 1, y}},
         120,
         1},
        {"two slow clicks",
         {{HEADLESS_LEFT_DOWN, x, y}, {HEADLESS_LEFT_UP, x, y}, {HEADLESS_LEFT_DOWN, x, y}, {HEADLESS_LEFT_UP, x, y}},
         700,
         2},
        {"two clicks apart",
         {{HEADLESS_LEFT_DOWN, x - 8, y},
          {HEADLESS_LEFT_UP, x - 8, y},
          {HEADLESS_LEFT_DOWN, x + 8, y},
          {HEADLESS_LEFT_UP, x + 8, y}},
         100,
         2},
        {"release outside", {{HEADLESS_LEFT_DOWN, x, y}, {HEADLESS_MOVE, 5, 5}, {HEADLESS_LEFT_UP, 5, 5}}, 0, 0},
        {"press outside, release on it",
         {{HEADLESS_LEFT_DOWN, 5, 5}, {HEADLESS_MOVE, x, y}, {HEADLESS_LEFT_UP, x, y}},
         0,
         0},
        {"out and back",
         {{HEADLESS_LEFT_DOWN, x, y}, {HEADLESS_MOVE, 5, 5}, {HEADLESS_MOVE, x, y}, {HEADLESS_LEFT_UP, x, y}},
         0,
         1},
    };
    for (const Gesture& g : gestures) {
        // A fresh host and instance for each gesture keeps the parameter and earlier clicks from
        // carrying over.
        RecordingHost fresh;
        ASSERT_NE(fresh.load(sharedLibrary(headlessPluginPath())), nullptr);
        // The copy gives each gesture its own display record, with no child yet and the clock at
        // 10000 ms.
        HeadlessDisplay d = display;
        d.childCount = 0;
        d.nowMs = 10000;
        fresh.dispatch(vst2::effEditOpen, 0, 0, &d);
        fresh.dispatch(vst2::effEditIdle);
        // half is 2 for four-event gestures. For the others it equals the size, so i never reaches
        // it and no split happens.
        const std::size_t half = g.input.size() == 4 ? 2 : g.input.size();
        for (std::size_t i = 0; i < g.input.size(); ++i) {
            if (i == half) {
                fresh.dispatch(vst2::effEditIdle);
                d.nowMs += g.gapMs;
            }
            d.input[d.inputCount++] = g.input[i];
        }
        fresh.dispatch(vst2::effEditIdle);
        EXPECT_EQ(fresh.callsOf(vst2::audioMasterAutomate).size(), g.automations) << g.name;
    }
}

// The button looks pressed only while the pointer holds it down over the button; moving off
// restores the up look, and releasing off the button sends nothing.
TEST_F(HeadlessEditorTest, TheButtonLooksPressedWhileHeldOverIt) {
    effect->setParameter(effect, 0, 0.0f);
    ASSERT_EQ(open(), 1);
    idle();
    input(HEADLESS_LEFT_DOWN, kButtonCentreX, kButtonCentreY);
    idle();
    EXPECT_TRUE(shows(true)) << "pressed look";
    input(HEADLESS_MOVE, 2, 2);
    idle();
    EXPECT_TRUE(shows(false)) << "pointer left the button";
    input(HEADLESS_LEFT_UP, 2, 2);
    idle();
    EXPECT_TRUE(shows(false));
    EXPECT_EQ(automations(), 0u);
}

// A value the host sets shows within one tick, and later ticks with nothing to change blit
// nothing. Only exactly 1.0 shows down (0.99 stays up), and a click toggles from what is shown:
// from down it sends 0.0.
TEST_F(HeadlessEditorTest, TheButtonFollowsTheHostWithinOneTickAndInStepTicksPaintNothing) {
    ASSERT_EQ(open(), 1);
    idle();
    ASSERT_TRUE(shows(true));
    effect->setParameter(effect, 0, 0.0f);
    tick();
    EXPECT_TRUE(shows(false));
    const std::int64_t paints = display.blitCount;
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(display.blitCount, paints) << "ticks while in step paint nothing";
    effect->setParameter(effect, 0, 0.99f);
    tick();
    EXPECT_TRUE(shows(false)) << "only exactly 1.0 is down";
    host.dispatch(vst2::effSetProgram, 0, 0);
    effect->setParameter(effect, 0, 1.0f);
    tick();
    EXPECT_TRUE(shows(true));
    EXPECT_EQ(automations(), 0u) << "following the host sends nothing back";
    click();
    idle();
    auto automate = host.callsOf(vst2::audioMasterAutomate);
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_EQ(automate[0].opt, 0.0f) << "a click toggles from what the button shows";
}

// A zero-filled display record and a null pointer are both refused with 0; the rectangle stays
// empty and idle answers 0.
TEST_F(HeadlessEditorTest, AWindowTheSystemRefusesIsNotReportedOpen) {
    HeadlessDisplay notAWindow{};
    EXPECT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, &notAWindow), 0);
    EXPECT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, nullptr), 0);
    vst2::ERect r = rect();
    EXPECT_EQ(r.right, 0);
    EXPECT_EQ(host.dispatch(vst2::effEditIdle), 0);
    // Nothing was counted: one open now needs one close.
    ASSERT_EQ(open(), 1);
    host.dispatch(vst2::effEditClose);
    EXPECT_EQ(display.childCount, 0);
    EXPECT_EQ(observeMode(effect), Mode::Mono) << "the plug-in goes on working";
}

// With timers refused, the click is still handled once tick() advances the clock and idles.
TEST_F(HeadlessEditorTest, WithoutATimerTheButtonStillWorks) {
    display.refuseTimers = 1;
    effect->setParameter(effect, 0, 0.0f);
    ASSERT_EQ(open(), 1);
    idle();
    click();
    tick();
    EXPECT_EQ(automations(), 1u);
    EXPECT_TRUE(shows(true));
}

// effClose with the editor still open must remove the child window as well.
TEST_F(HeadlessEditorTest, ClosingThePluginWithTheEditorOpenRemovesTheWindow) {
    ASSERT_EQ(open(), 1);
    idle();
    EXPECT_EQ(display.childCount, 1);
    EXPECT_EQ(host.dispatch(vst2::effClose), 1);
    host.effect = nullptr;
    EXPECT_EQ(display.childCount, 0);
}

// Key requests decline with -1, the knob mode and the other editor requests answer 0, and none of
// them sends an automation.
TEST_F(HeadlessEditorTest, FixedAnswersOfTheOtherEditorRequests) {
    ASSERT_EQ(open(), 1);
    EXPECT_EQ(host.dispatch(vst2::effEditKeyDown, 'm'), -1);
    EXPECT_EQ(host.dispatch(vst2::effEditKeyUp, 'm'), -1);
    EXPECT_EQ(host.dispatch(vst2::effSetEditKnobMode, 0, 1), 0);
    for (std::int32_t opcode :
         {vst2::effEditDraw, vst2::effEditMouse, vst2::effEditKey, vst2::effEditTop, vst2::effEditSleep})
        EXPECT_EQ(host.dispatch(opcode), 0);
    EXPECT_EQ(host.dispatch(vst2::effEditIdle), 0);
    EXPECT_EQ(automations(), 0u);
}

// The editor of the effect as the other plug-in formats build it for screens of high density: twice
// the size, drawn from the artwork made at that size, and a click at the scaled place is a click.
TEST(HeadlessEditorAtTwice, DrawsTheTwiceSizeArtworkAndMapsClicksBack) {
    // This library is loaded here directly from its own path, not through the shared cache used
    // for the other builds.
    PluginLibrary library(TAVRIN_HEADLESS_2X_PLUGIN_PATH);
    ASSERT_NE(library.entry(), nullptr) << library.error();
    RecordingHost host;
    ASSERT_NE(host.load(library), nullptr);
    constexpr int kScale = 2;
    // The parent is 10 pixels larger than the doubled panel each way, so rows are indexed by the
    // display's width rather than the panel's.
    HeadlessParent parent(kScale * artwork::kPanelWidth + 10, kScale * artwork::kPanelHeight + 10);
    ASSERT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, parent.window()), 1);
    vst2::ERect* r = nullptr;
    ASSERT_EQ(host.dispatch(vst2::effEditGetRect, 0, 0, &r), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ((std::vector<int>{r->top, r->left, r->bottom, r->right}),
              (std::vector<int>{0, 0, kScale * artwork::kPanelHeight, kScale * artwork::kPanelWidth}));
    EXPECT_EQ(parent.display.childWidth, kScale * artwork::kPanelWidth);
    host.dispatch(vst2::effEditIdle);

    // Compares the low 24 bits of each pixel with the twice-size artwork; unlike the fixture's
    // shows(), it does not check alpha.
    const auto shows = [&](bool down) {
        const artwork::Image& background = artwork::background2x();
        const artwork::Image& button = artwork::button2x();
        for (int y = 0; y < background.height; ++y)
            for (int x = 0; x < background.width; ++x) {
                const int bx = x - kScale * artwork::kMonoButtonLeft;
                const int by = y - kScale * artwork::kMonoButtonTop;
                const bool onButton = bx >= 0 && by >= 0 && bx < kScale * artwork::kMonoButtonWidth &&
                                      by < kScale * artwork::kMonoButtonHeight;
                const std::uint32_t expected = onButton
                                                   ? button.at(bx + (down ? kScale * artwork::kMonoButtonWidth : 0), by)
                                                   : background.at(x, y);
                if ((parent.pixels[static_cast<std::size_t>(y) * parent.display.width + x] & 0xFFFFFFu) != expected)
                    return false;
            }
        return true;
    };
    EXPECT_TRUE(shows(true)) << "a fresh instance stores 1.0";

    // The button's centre at twice the size; at the unscaled place the panel has no button.
    parent.click(kScale * (artwork::kMonoButtonLeft + artwork::kMonoButtonWidth / 2),
                 kScale * (artwork::kMonoButtonTop + artwork::kMonoButtonHeight / 2));
    host.dispatch(vst2::effEditIdle);
    const auto automate = host.callsOf(vst2::audioMasterAutomate);
    ASSERT_EQ(automate.size(), 1u);
    // The fresh value of 1.0 toggles to 0.0, and the button redraws up.
    EXPECT_EQ(automate[0].opt, 0.0f);
    EXPECT_TRUE(shows(false));
    host.dispatch(vst2::effEditClose);
}
