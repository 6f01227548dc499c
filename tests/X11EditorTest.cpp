// SPDX-License-Identifier: MIT
// The editor under a real X server, as Linux hosts embed it: a top-level window of the host's, its
// id handed to effEditOpen, effEditIdle every 20 ms, and real clicks through XTest.
// gtest first: Xlib's macros (None, Status...) would rename its declarations.
#include "EditorPixels.h"
#include "HostWindow.h"
#include "PluginFixture.h"

#include "HostWindow_x11.h"

#include <X11/Xutil.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace testhost;

namespace {

// The screen position of the host's top-level window; replaceTop reuses it.
constexpr ScreenPlace kTopPlace{100, 80};
constexpr auto kIdleInterval = std::chrono::milliseconds(20);

// Turns the pointer-sized handle that effEditOpen takes back into an X window id.
Window windowOf(void* handle) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(handle)); }

class X11EditorTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        // The test's own connection, for what only X11 has: borders, visuals, windows that are gone.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under tests/with-display.sh";
        // The host's window is exactly the editor's panel size, so its pixels are the editor's
        // pixels.
        window.emplace(artwork::kPanelWidth, artwork::kPanelHeight, kTopPlace);
        ASSERT_NE(window->handle(), nullptr) << window->error();
        // Editors open in the host's window unless replaceTop puts a window of another visual in
        // its place.
        parent = window->handle();
    }
    void TearDown() override {
        // Closes the plug-in before any parent window goes. It is skipped when a test has already
        // sent effClose itself and cleared effect.
        if (host.effect != nullptr) host.close();
        window.reset();
        if (display != nullptr) {
            if (argbTop != 0) XDestroyWindow(display, argbTop);
            if (colormap != 0) XFreeColormap(display, colormap);
            XCloseDisplay(display);
        }
    }

    // Replaces the host's window by one of the visual given, at the same place, which needs a colormap
    // and a border of its own.
    void replaceTop(const XVisualInfo& visual) {
        // The host's window is destroyed before its replacement is created at the same place.
        window.reset();
        colormap = XCreateColormap(display, DefaultRootWindow(display), visual.visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        // Override-redirect keeps the window manager from moving or decorating the window, so it
        // stays at kTopPlace.
        attributes.override_redirect = True;
        argbTop =
            XCreateWindow(display, DefaultRootWindow(display), kTopPlace.left, kTopPlace.top, artwork::kPanelWidth,
                          artwork::kPanelHeight, 0, visual.depth, InputOutput, visual.visual,
                          CWColormap | CWBorderPixel | CWBackPixel | CWOverrideRedirect, &attributes);
        XMapRaised(display, argbTop);
        // Syncs so the window exists on the server before its id reaches the plug-in's own
        // connection.
        XSync(display, False);
        // The X id is cast to a pointer in the same form effEditOpen receives the host's handle.
        parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(argbTop));
    }

    vst2::IntPtr open() { return host.dispatch(vst2::effEditOpen, 0, 0, parent); }

    void pump(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            // The host's window may already be gone, in which case only the editor is idled.
            if (window) window->pump();
            host.dispatch(vst2::effEditIdle);
            std::this_thread::sleep_for(kIdleInterval);
        }
    }

    // Whether the host's window shows the editor with the button up or down.
    ::testing::AssertionResult shows(bool down) {
        return artwork::showsEditor(window->pixels(artwork::kPanelWidth, artwork::kPanelHeight), down);
    }

    // The same of a window of a 32-bit visual, and opaque: the bits of its depth outside the colour
    // masks, which it reads as alpha, all ones.
    ::testing::AssertionResult showsOpaque(Window shown, bool down) {
        std::vector<std::uint32_t> pixels = x11::pixelsOf(display, shown, artwork::kPanelWidth, artwork::kPanelHeight);
        int seeThrough = 0;
        for (std::uint32_t& pixel : pixels) {
            // Counts each pixel whose top byte is not 0xFF, then drops that byte so only the
            // colours are compared. For example, 0xFF336699 passes as 0x336699, while 0x80336699
            // is also counted as not opaque.
            seeThrough += pixel >> 24 != 0xFFu ? 1 : 0;
            pixel &= 0xFFFFFFu;
        }
        const ::testing::AssertionResult colours = artwork::showsEditor(pixels, down);
        if (colours && seeThrough == 0) return colours;
        // Fails when either the colours or the opacity check fails, and reports both results.
        return ::testing::AssertionFailure() << colours.message() << "; " << seeThrough << " pixels not opaque";
    }

    void clickButton() { window->click(artwork::kMonoButtonLeft + 19, artwork::kMonoButtonTop + 10); }

    Display* display = nullptr;
    std::optional<HostWindow> window;
    void* parent = nullptr;
    Window argbTop = 0;
    Colormap colormap = 0;
};

}  // namespace

// Opens the editor, checks its child window, and then clicks twice. The first click sends
// automation of parameter 0 with value 0 and turns pass-through on. A second click, more than a
// double-click interval later, sends another automation and brings mono back.
TEST_F(X11EditorTest, EmbedsPaintsAndClicksInARealWindow) {
    ASSERT_EQ(open(), 1);
    const Window child = windowOf(window->editor().handle);
    ASSERT_NE(child, 0u) << "the editor is a child of the host's window";
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, child, &attributes), 0);
    EXPECT_EQ(attributes.map_state, IsViewable) << "mapped by the plug-in itself";
    EXPECT_EQ(
        (std::vector<int>{attributes.x, attributes.y, attributes.width, attributes.height, attributes.border_width}),
        (std::vector<int>{0, 0, 132, 36, 0}));

    pump(std::chrono::milliseconds(150));
    EXPECT_TRUE(shows(true)) << "a fresh instance opens with its button down";

    clickButton();
    pump(std::chrono::milliseconds(200));
    auto automate = host.callsOf(vst2::audioMasterAutomate);
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_EQ(automate[0].index, 0);
    EXPECT_EQ(automate[0].opt, 0.0f);
    EXPECT_EQ(parameter(), 0.0f);
    EXPECT_EQ(observeMode(effect), Mode::PassThrough);
    EXPECT_TRUE(shows(false));

    // The pause keeps the second click from counting as a double click.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // not a double click
    clickButton();
    pump(std::chrono::milliseconds(200));
    EXPECT_EQ(host.callsOf(vst2::audioMasterAutomate).size(), 2u);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
    EXPECT_TRUE(shows(true));
}

// Opens and closes three times, and each close must destroy the child window. A final open is
// ended by effClose alone, which must also take the window with it.
TEST_F(X11EditorTest, ReopensAfterACloseAndClosesWithThePlugin) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(open(), 1) << round;
        pump(std::chrono::milliseconds(60));
        EXPECT_TRUE(shows(true)) << round;
        EXPECT_EQ(host.dispatch(vst2::effEditClose), 0);
        EXPECT_EQ(window->editor().handle, nullptr) << "destroyed at the last close";
    }
    ASSERT_EQ(open(), 1);
    pump(std::chrono::milliseconds(40));
    EXPECT_EQ(host.dispatch(vst2::effClose), 1);
    // Clearing effect keeps TearDown from closing the plug-in a second time.
    host.effect = nullptr;
    EXPECT_EQ(window->editor().handle, nullptr);
}

// Every bogus parent must be refused with 0 while the host keeps running. A later open must still
// return 1, which shows the refusals left no open counted.
TEST_F(X11EditorTest, AParentThatIsNotAWindowFailsWithoutEndingTheHost) {
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    // Syncs so the destruction has reached the server before the freed id is offered as a parent.
    XSync(display, False);
    const std::uintptr_t top = windowOf(window->handle());
    // The highest bit of a pointer, for example bit 63 with 8-byte pointers.
    const std::uintptr_t topBit = std::uintptr_t{1} << (sizeof(void*) * 8 - 1);
    const std::uintptr_t bogusParents[] = {top + 0x100000, gone, 0, top | topBit};
    for (const std::uintptr_t bogus : bogusParents)
        EXPECT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(bogus)), 0) << std::hex << bogus;
    // With no editor open, idling returns 0.
    EXPECT_EQ(host.dispatch(vst2::effEditIdle), 0);
    ASSERT_EQ(open(), 1) << "nothing was counted";
    host.dispatch(vst2::effEditClose);
    EXPECT_EQ(window->editor().handle, nullptr);
}

// Destroys the host's window while the editor is still open, then keeps idling. Closing must
// return 0, and the instance must still answer with its mode.
TEST_F(X11EditorTest, TheHostDestroyingItsWindowFirstDoesNotEndTheHost) {
    ASSERT_EQ(open(), 1);
    pump(std::chrono::milliseconds(40));
    window.reset();
    pump(std::chrono::milliseconds(40));
    EXPECT_EQ(host.dispatch(vst2::effEditClose), 0);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
}

// Needs a 32-bit TrueColor visual from the server. The editor must adopt its parent's depth and
// visual, and it must paint every pixel fully opaque.
TEST_F(X11EditorTest, PaintsOpaquePixelsInAnArgbParent) {
    XVisualInfo argb{};
    ASSERT_NE(XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &argb), 0)
        << "the server offers no 32-bit visual";
    replaceTop(argb);
    ASSERT_EQ(open(), 1);
    // Reads the child through the test's own connection, because the host's window was replaced.
    const std::vector<Window> inside = x11::childrenOf(display, argbTop);
    ASSERT_EQ(inside.size(), 1u);
    const Window child = inside[0];
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, child, &attributes), 0);
    EXPECT_EQ(attributes.depth, 32);
    EXPECT_EQ(XVisualIDFromVisual(attributes.visual), argb.visualid) << "the parent's visual";

    pump(std::chrono::milliseconds(150));
    EXPECT_TRUE(showsOpaque(child, true));
}
