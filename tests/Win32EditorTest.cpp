// SPDX-License-Identifier: MIT
// The editor in a real Win32 window (run under Wine and Xvfb here): a top-level window of the test
// host's, the editor opened in it, the host's message loop, real input through SendInput, and the
// pixels read back from the window.
#include "EditorPixels.h"
#include "HostWindow.h"
#include "PluginFixture.h"

#include <windows.h>

#include <cstdint>

using namespace testhost;

namespace {

constexpr DWORD kIdleIntervalMs = 20;
constexpr DWORD kLongerThanADoubleClickMs = 700;

class Win32EditorTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_NE(window.handle(), nullptr) << window.error();
    }
    HWND editor() const { return static_cast<HWND>(window.editor().handle); }
    vst2::IntPtr open() { return host.dispatch(vst2::effEditOpen, 0, 0, window.handle()); }

    // Runs the host's message loop for ms milliseconds, idling the editor every 20 ms as hosts do.
    void loop(DWORD ms) {
        const DWORD end = GetTickCount() + ms;
        while (static_cast<LONG>(end - GetTickCount()) > 0) {
            window.pump();
            host.dispatch(vst2::effEditIdle);
            Sleep(kIdleIntervalMs);
        }
    }

    // Whether the editor shows its button up or down, pixel for pixel.
    ::testing::AssertionResult shows(bool down) const {
        return artwork::showsEditor(window.pixels(artwork::kPanelWidth, artwork::kPanelHeight), down);
    }

    HostWindow window{300, 200};
};

}  // namespace

TEST_F(Win32EditorTest, EmbedsPaintsAndClicksInARealWindow) {
    ASSERT_EQ(open(), 1);
    const EmbeddedWindow child = window.editor();
    ASSERT_NE(child.handle, nullptr);
    EXPECT_TRUE(child.shown) << "shown by the plug-in itself";
    EXPECT_EQ((std::vector<long>{child.x, child.y, child.width, child.height}),
              (std::vector<long>{0, 0, artwork::kPanelWidth, artwork::kPanelHeight}));
    EXPECT_NE(GetClassLongA(static_cast<HWND>(child.handle), GCL_STYLE) & CS_DBLCLKS, 0u)
        << "double clicks arrive as such";
    vst2::ERect* rect = nullptr;
    host.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ((std::vector<int>{rect->right, rect->bottom}),
              (std::vector<int>{artwork::kPanelWidth, artwork::kPanelHeight}));

    loop(300);
    EXPECT_TRUE(shows(true)) << "a fresh instance shows its button down";

    window.click(66, 18);
    loop(300);
    const auto automate = host.callsOf(vst2::audioMasterAutomate);
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_EQ(automate[0].index, 0);
    EXPECT_EQ(automate[0].opt, 0.0f);
    EXPECT_EQ(parameter(), 0.0f);
    EXPECT_EQ(observeMode(effect), Mode::PassThrough);
    EXPECT_TRUE(shows(false)) << "the button up";

    Sleep(kLongerThanADoubleClickMs);
    window.click(66, 18, 2);
    loop(300);
    EXPECT_EQ(host.callsOf(vst2::audioMasterAutomate).size(), 2u) << "a double click makes one click";
    EXPECT_EQ(observeMode(effect), Mode::Mono);
}

TEST_F(Win32EditorTest, OpensCountedAndClosesWithThePlugin) {
    ASSERT_EQ(open(), 1);
    const HWND first = editor();
    host.dispatch(vst2::effEditClose);
    EXPECT_FALSE(IsWindow(first)) << "the last close destroys the window";

    ASSERT_EQ(open(), 1);
    loop(100);
    const HWND second = editor();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t{0x1234})), 1)
        << "a second open while open is counted";
    host.dispatch(vst2::effEditClose);
    EXPECT_TRUE(IsWindow(second)) << "one close of two keeps the window";
    host.close();
    EXPECT_FALSE(IsWindow(second)) << "effClose takes the window with it";
}

TEST_F(Win32EditorTest, AParentThatIsNotAWindowIsRefused) {
    EXPECT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(std::uintptr_t{0x1234})), 0);
    EXPECT_EQ(host.dispatch(vst2::effEditOpen, 0, 0, nullptr), 0);
    ASSERT_EQ(open(), 1) << "nothing was counted";
    host.dispatch(vst2::effEditClose);
    EXPECT_EQ(window.children(), std::vector<void*>{});
}
