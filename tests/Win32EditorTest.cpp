// The editor in a real Win32 window (run under Wine and Xvfb here): a top-level window of the test
// host's, the editor opened in it, the host's message loop, real input through SendInput, and the
// pixels read back from the window.
#include <windows.h>

#include <cstdio>
#include <string>

#include "EditorArtwork.h"
#include "HostHarness.h"

using namespace testhost;

namespace {

int failures = 0;
int checks = 0;

void check(bool ok, const std::string& what) {
    ++checks;
    if (!ok) {
        ++failures;
        std::printf("FAILED: %s\n", what.c_str());
    }
}

LRESULT CALLBACK topProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Runs the host's message loop for ms milliseconds, idling the editor every 20 ms as hosts do.
void loop(RecordingHost& host, DWORD ms) {
    const DWORD end = GetTickCount() + ms;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        host.dispatch(vst2::effEditIdle);
        Sleep(20);
    }
}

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

}  // namespace

int main() {
    PluginLibrary library(pluginPath());
    if (library.entry() == nullptr) {
        std::printf("FAILED: %s\n", library.error().c_str());
        return 1;
    }
    WNDCLASSA c{};
    c.lpfnWndProc = &topProcedure;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "TavrinTestHostWindow";
    RegisterClassA(&c);
    HWND top = CreateWindowExA(0, c.lpszClassName, "TavrinTestHost", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                               nullptr, nullptr, c.hInstance, nullptr);
    check(top != nullptr, "the host's window");

    RecordingHost host;
    vst2::AEffect* effect = host.load(library);
    check(effect != nullptr, "main");
    if (effect == nullptr || top == nullptr) return 1;

    check(host.dispatch(vst2::effEditOpen, 0, 0, top) == 1, "effEditOpen");
    HWND child = GetWindow(top, GW_CHILD);
    check(child != nullptr && IsWindowVisible(child), "a visible child of the host's window");
    RECT r{};
    GetWindowRect(child, &r);
    POINT origin{r.left, r.top};
    ScreenToClient(top, &origin);
    check(origin.x == 0 && origin.y == 0 && r.right - r.left == 132 && r.bottom - r.top == 36, "at 0,0, 132 x 36");
    check((GetClassLongA(child, GCL_STYLE) & CS_DBLCLKS) != 0, "double clicks arrive as such");
    vst2::ERect* rect = nullptr;
    host.dispatch(vst2::effEditGetRect, 0, 0, &rect);
    check(rect != nullptr && rect->right == 132 && rect->bottom == 36, "effEditGetRect");

    loop(host, 300);
    check(wrongPixels(child, true) == 0, "painted with the button down (" + std::to_string(wrongPixels(child, true)) + " pixels differ)");

    clickAt(child, 66, 18);
    loop(host, 300);
    auto automate = host.callsOf(vst2::audioMasterAutomate);
    check(automate.size() == 1 && automate[0].index == 0 && automate[0].opt == 0.0f, "one automation, index 0, value 0");
    check(effect->getParameter(effect, 0) == 0.0f, "the parameter follows the click");
    check(observeMode(effect) == Mode::PassThrough, "the audio passes through");
    check(wrongPixels(child, false) == 0, "painted with the button up");

    Sleep(700);  // the next press is no double click
    clickAt(child, 66, 18, 2);
    loop(host, 300);
    check(host.callsOf(vst2::audioMasterAutomate).size() == 2, "a double click makes one click");
    check(observeMode(effect) == Mode::Mono, "the audio folds to mono again");

    host.dispatch(vst2::effEditClose);
    check(!IsWindow(child), "the last close destroys the window");
    check(host.dispatch(vst2::effEditOpen, 0, 0, top) == 1, "opens again");
    loop(host, 100);
    HWND second = GetWindow(top, GW_CHILD);
    check(second != nullptr, "a new child");
    check(host.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1234))) == 1,
          "a second open while open is counted");
    host.dispatch(vst2::effEditClose);
    check(IsWindow(second), "one close of two keeps the window");
    host.close();
    check(!IsWindow(second), "effClose takes the window with it");

    RecordingHost other;
    other.load(library);
    check(other.dispatch(vst2::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x1234))) == 0,
          "a parent that is not a window is refused");
    other.close();
    DestroyWindow(top);
    std::printf("%d passed, %d failed\n", checks - failures, failures);
    return failures == 0 ? 0 : 1;
}
