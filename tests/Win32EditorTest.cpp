// SPDX-License-Identifier: MIT
// The editor in a real Win32 window (run under Wine and Xvfb here): a top-level window of the test
// host's, the editor opened in it, the host's message loop, real input through SendInput, and the
// pixels read back from the window.
#include "EditorArtwork.h"
#include "HostWindow.h"
#include "PluginFixture.h"

#include <windows.h>

#include <cstdint>

using namespace testhost;

namespace {

constexpr DWORD kIdleIntervalMs = 20;
constexpr DWORD kLongerThanADoubleClickMs = 700;

void press(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void clickAt(HWND child, int x, int y, int times = 1) {
    POINT p{x, y};
    ClientToScreen(child, &p);
    SetCursorPos(p.x, p.y);
    for (int i = 0; i < times; ++i) {
        press(MOUSEEVENTF_LEFTDOWN);
        press(MOUSEEVENTF_LEFTUP);
    }
}

// How many of the editor's pixels differ from the background with the button up or down.
int wrongPixels(HWND child, bool down) {
    HDC windowDc = GetDC(child);
    HDC memory = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = artwork::kPanelWidth;
    info.bmiHeader.biHeight = -artwork::kPanelHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, artwork::kPanelWidth, artwork::kPanelHeight, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    int wrong = 0;
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (int y = 0; y < artwork::kPanelHeight; ++y)
        for (int x = 0; x < artwork::kPanelWidth; ++x)
            wrong += (pixels[y * artwork::kPanelWidth + x] & 0xFFFFFFu) != artwork::expectedPixel(x, y, down) ? 1 : 0;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(child, windowDc);
    return wrong;
}

class Win32EditorTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        ASSERT_NE(window.handle(), nullptr) << window.error();
    }
    HWND top() const { return static_cast<HWND>(window.handle()); }
    HWND editor() const { return GetWindow(top(), GW_CHILD); }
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

    HostWindow window{300, 200};
};

}  // namespace

TEST_F(Win32EditorTest, EmbedsPaintsAndClicksInARealWindow) {
    ASSERT_EQ(open(), 1);
    const HWND child = editor();
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(IsWindowVisible(child)) << "shown by the plug-in itself";
    RECT r{};
    GetWindowRect(child, &r);
    POINT origin{r.left, r.top};
    ScreenToClient(top(), &origin);
    EXPECT_EQ((std::vector<long>{origin.x, origin.y, r.right - r.left, r.bottom - r.top}),
              (std::vector<long>{0, 0, artwork::kPanelWidth, artwork::kPanelHeight}));
    EXPECT_NE(GetClassLongA(child, GCL_STYLE) & CS_DBLCLKS, 0u) << "double clicks arrive as such";
    vst2::ERect* rect = nullptr;
    host.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ((std::vector<int>{rect->right, rect->bottom}),
              (std::vector<int>{artwork::kPanelWidth, artwork::kPanelHeight}));

    loop(300);
    EXPECT_EQ(wrongPixels(child, true), 0) << "a fresh instance shows its button down";

    clickAt(child, 66, 18);
    loop(300);
    const auto automate = host.callsOf(vst2::audioMasterAutomate);
    ASSERT_EQ(automate.size(), 1u);
    EXPECT_EQ(automate[0].index, 0);
    EXPECT_EQ(automate[0].opt, 0.0f);
    EXPECT_EQ(parameter(), 0.0f);
    EXPECT_EQ(observeMode(effect), Mode::PassThrough);
    EXPECT_EQ(wrongPixels(child, false), 0) << "the button up";

    Sleep(kLongerThanADoubleClickMs);
    clickAt(child, 66, 18, 2);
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
    EXPECT_EQ(editor(), nullptr);
}
