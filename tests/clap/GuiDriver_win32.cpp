// SPDX-License-Identifier: MIT
#include <windows.h>

#include "GuiDriver.h"

namespace claphost {

// child() takes the first child of the host's top-level window as the editor. It is null when the
// top window could not be made.
struct GuiDriver::Native {
    HWND top = nullptr;
    std::string error;
    HWND child() const { return top != nullptr ? GetWindow(top, GW_CHILD) : nullptr; }
};

namespace {
// The event carries no position and no MOUSEEVENTF_MOVE, so it acts wherever the cursor is at that
// moment.
void press(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}
}  // namespace

GuiDriver::GuiDriver() : native_(std::make_unique<Native>()) {
    WNDCLASSA c{};
    c.lpfnWndProc = &DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "TavrinClapTestHostWindow";
    // The window uses the default window procedure, so the host itself handles no messages.
    RegisterClassA(&c);  // fails harmlessly when an earlier window registered it
    native_->top = CreateWindowExA(0, c.lpszClassName, "Tavrin CLAP test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                   100, 400, 300, nullptr, nullptr, c.hInstance, nullptr);
    // With no window, window() reports a null api and error() carries the system's error code.
    if (native_->top == nullptr) native_->error = "CreateWindow failed with error " + std::to_string(GetLastError());
}

GuiDriver::~GuiDriver() {
    if (native_->top != nullptr) DestroyWindow(native_->top);
}

clap_window_t GuiDriver::window() const {
    clap_window_t window{};
    window.api = native_->top != nullptr ? CLAP_WINDOW_API_WIN32 : nullptr;
    window.win32 = native_->top;
    return window;
}

const std::string& GuiDriver::error() const { return native_->error; }

// Never blocks: it returns as soon as the queue is empty. A null window handle drains messages for
// every window on this thread.
void GuiDriver::pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// width and height are written even when the child is hidden, but the result is then false.
bool GuiDriver::editor(int& width, int& height) const {
    const HWND child = native_->child();
    RECT r{};
    if (child == nullptr || !GetWindowRect(child, &r)) return false;
    width = r.right - r.left;
    height = r.bottom - r.top;
    return IsWindowVisible(child) != 0;
}

// x and y are in the child's client coordinates and are turned into screen coordinates. The cursor
// is moved first because press sends no position.
void GuiDriver::click(int x, int y) {
    POINT p{x, y};
    ClientToScreen(native_->child(), &p);
    SetCursorPos(p.x, p.y);
    press(MOUSEEVENTF_LEFTDOWN);
    press(MOUSEEVENTF_LEFTUP);
}

// A negative biHeight gives a top-down bitmap, so rows come out top to bottom. GdiFlush makes sure
// the blit has finished before the bits are read. The top byte of each 32-bit BI_RGB word is
// masked off to leave 0x00RRGGBB.
std::vector<std::uint32_t> GuiDriver::pixels(int width, int height) const {
    const HWND child = native_->child();
    if (child == nullptr) return {};
    HDC windowDc = GetDC(child);
    HDC memory = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* words = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> rgb(words, words + static_cast<std::size_t>(width) * height);
    for (std::uint32_t& word : rgb) word &= 0xFFFFFFu;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(child, windowDc);
    return rgb;
}

}  // namespace claphost
