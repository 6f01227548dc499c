// SPDX-License-Identifier: MIT
// The editor under a real X server, as Linux hosts embed it: a top-level window of the host's, its
// id handed to effEditOpen, effEditIdle every 20 ms, and real clicks through XTest.
// gtest first: Xlib's macros (None, Status...) would rename its declarations.
#include "EditorArtwork.h"
#include "PluginFixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

using namespace testhost;

namespace {

constexpr int kTopLeft = 100;
constexpr int kTopTop = 80;
constexpr auto kIdleInterval = std::chrono::milliseconds(20);

class X11EditorTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "run under tests/with-display.sh";
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
        top = XCreateSimpleWindow(display, DefaultRootWindow(display), kTopLeft, kTopTop, 132, 36, 0, 0, 0);
        showTop();
    }
    void TearDown() override {
        if (host.effect != nullptr) host.close();
        if (display != nullptr) {
            XDestroyWindow(display, top);
            if (colormap != 0) XFreeColormap(display, colormap);
            XCloseDisplay(display);
        }
    }

    // Replaces the host's window by one of the visual given, which needs a colormap and a border of its own.
    void recreateTop(const XVisualInfo& visual) {
        XDestroyWindow(display, top);
        colormap = XCreateColormap(display, DefaultRootWindow(display), visual.visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        top = XCreateWindow(display, DefaultRootWindow(display), kTopLeft, kTopTop, 132, 36, 0, visual.depth,
                            InputOutput, visual.visual, CWColormap | CWBorderPixel | CWBackPixel, &attributes);
        showTop();
    }

    void showTop() {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;  // placed where asked, whatever manages windows
        XChangeWindowAttributes(display, top, CWOverrideRedirect, &attributes);
        XMapRaised(display, top);
        XSync(display, False);
    }

    vst2::IntPtr open() {
        return host.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(top)));
    }

    void pump(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            host.dispatch(vst2::effEditIdle);
            std::this_thread::sleep_for(kIdleInterval);
        }
    }

    Window editorChild() {
        Window root, parent;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display, top, &root, &parent, &children, &count);
        const Window child = count == 1 ? children[0] : 0;
        if (children != nullptr) XFree(children);
        return child;
    }

    // Whether the editor's pixels in window (the host's, by default) are the background with the button
    // up or down, and opaque: the bits of the depth outside the colour masks, which a 32-bit visual
    // reads as alpha, all ones.
    ::testing::AssertionResult shows(bool down, Window window = 0) {
        XImage* image = XGetImage(display, window != 0 ? window : top, 0, 0, 132, 36, AllPlanes, ZPixmap);
        if (image == nullptr) return ::testing::AssertionFailure() << "no image";
        const unsigned long depthBits = image->depth >= 32 ? 0xFFFFFFFFul : (1ul << image->depth) - 1;
        const unsigned long alphaBits = depthBits & ~(image->red_mask | image->green_mask | image->blue_mask);
        int wrong = 0;
        int seeThrough = 0;
        int firstX = -1, firstY = -1;
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 132; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                const std::uint32_t rgb = static_cast<std::uint32_t>(
                    ((pixel & image->red_mask) >> 16 << 16) | (pixel & image->green_mask) | (pixel & image->blue_mask));
                if ((pixel & alphaBits) != alphaBits) ++seeThrough;
                if (rgb != artwork::expectedPixel(x, y, down) && wrong++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
        XDestroyImage(image);
        if (wrong == 0 && seeThrough == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << wrong << " pixels differ, first at " << firstX << "," << firstY << "; "
                                             << seeThrough << " pixels not opaque";
    }

    void clickButton() {
        XTestFakeMotionEvent(display, -1, kTopLeft + artwork::kMonoButtonLeft + 19,
                             kTopTop + artwork::kMonoButtonTop + 10, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }

    Display* display = nullptr;
    Window top = 0;
    Colormap colormap = 0;
};

}  // namespace

TEST_F(X11EditorTest, EmbedsPaintsAndClicksInARealWindow) {
    ASSERT_EQ(open(), 1);
    const Window child = editorChild();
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

    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // not a double click
    clickButton();
    pump(std::chrono::milliseconds(200));
    EXPECT_EQ(host.callsOf(vst2::audioMasterAutomate).size(), 2u);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
    EXPECT_TRUE(shows(true));
}

TEST_F(X11EditorTest, ReopensAfterACloseAndClosesWithThePlugin) {
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(open(), 1) << round;
        pump(std::chrono::milliseconds(60));
        EXPECT_TRUE(shows(true)) << round;
        EXPECT_EQ(host.dispatch(vst2::effEditClose), 0);
        XSync(display, False);
        EXPECT_EQ(editorChild(), 0u) << "destroyed at the last close";
    }
    ASSERT_EQ(open(), 1);
    pump(std::chrono::milliseconds(40));
    EXPECT_EQ(host.dispatch(vst2::effClose), 1);
    host.effect = nullptr;
    XSync(display, False);
    EXPECT_EQ(editorChild(), 0u);
}

TEST_F(X11EditorTest, AParentThatIsNotAWindowFailsWithoutEndingTheHost) {
    const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    const std::uintptr_t topBit = std::uintptr_t{1} << (sizeof(void*) * 8 - 1);
    const std::uintptr_t bogusParents[] = {top + 0x100000, gone, 0, top | topBit};
    for (const std::uintptr_t bogus : bogusParents)
        EXPECT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(bogus)), 0) << std::hex << bogus;
    EXPECT_EQ(host.dispatch(vst2::effEditIdle), 0);
    ASSERT_EQ(open(), 1) << "nothing was counted";
    host.dispatch(vst2::effEditClose);
    XSync(display, False);
    EXPECT_EQ(editorChild(), 0u);
}

TEST_F(X11EditorTest, TheHostDestroyingItsWindowFirstDoesNotEndTheHost) {
    ASSERT_EQ(open(), 1);
    pump(std::chrono::milliseconds(40));
    XDestroyWindow(display, top);
    XSync(display, False);
    top = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    pump(std::chrono::milliseconds(40));
    EXPECT_EQ(host.dispatch(vst2::effEditClose), 0);
    EXPECT_EQ(observeMode(effect), Mode::Mono);
}

TEST_F(X11EditorTest, PaintsOpaquePixelsInAnArgbParent) {
    XVisualInfo argb{};
    ASSERT_NE(XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &argb), 0)
        << "the server offers no 32-bit visual";
    recreateTop(argb);
    ASSERT_EQ(open(), 1);
    const Window child = editorChild();
    ASSERT_NE(child, 0u);
    XWindowAttributes attributes;
    ASSERT_NE(XGetWindowAttributes(display, child, &attributes), 0);
    EXPECT_EQ(attributes.depth, 32);
    EXPECT_EQ(XVisualIDFromVisual(attributes.visual), argb.visualid) << "the parent's visual";

    pump(std::chrono::milliseconds(150));
    EXPECT_TRUE(shows(true, child));
}
