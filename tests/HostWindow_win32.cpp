// SPDX-License-Identifier: MIT
#include <windows.h>

#include "HostWindow.h"

namespace testhost {

struct HostWindow::Native {
    HWND window = nullptr;
    std::string error;
};

namespace {

void press(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

}  // namespace

// Registers a window class whose procedure is DefWindowProcA, so the host window gets only default
// handling, then creates a visible overlapped window at place. The width and height are its outer
// size, frame included. On failure the window stays null and error() carries GetLastError's code.
HostWindow::HostWindow(int width, int height, ScreenPlace place) : native_(std::make_unique<Native>()) {
    WNDCLASSA c{};
    c.lpfnWndProc = &DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "TavrinTestHostWindow";
    RegisterClassA(&c);  // fails harmlessly when an earlier window registered it
    native_->window = CreateWindowExA(0, c.lpszClassName, "Tavrin test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                      place.left, place.top, width, height, nullptr, nullptr, c.hInstance, nullptr);
    if (native_->window == nullptr) native_->error = "CreateWindow failed with error " + std::to_string(GetLastError());
}

// The handle is null only when creation failed, and then there is nothing to destroy.
HostWindow::~HostWindow() {
    if (native_->window != nullptr) DestroyWindow(native_->window);
}

void* HostWindow::handle() const { return native_->window; }

const std::string& HostWindow::error() const { return native_->error; }

// Removes and dispatches every message queued for this thread without blocking. It returns once
// the queue is empty, so events injected by click() reach the editor only when this runs.
void HostWindow::pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Only direct children are listed. Inserting each at the front reverses GetWindow's order: top A
// then B yields {B, A}.
std::vector<void*> HostWindow::children() const {
    std::vector<void*> found;
    if (native_->window == nullptr) return found;
    // GetWindow lists them top to bottom.
    for (HWND child = GetWindow(native_->window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        found.insert(found.begin(), child);
    return found;
}

// Answers an empty EmbeddedWindow unless there is exactly one child and its rectangle can be read.
// The child's screen rectangle is moved into the host's client coordinates: a child at screen left
// 108 in a client area starting at 108 gets x 0.
EmbeddedWindow HostWindow::editor() const {
    const std::vector<void*> inside = children();
    RECT r{};
    if (inside.size() != 1 || !GetWindowRect(static_cast<HWND>(inside[0]), &r)) return {};
    POINT origin{r.left, r.top};
    ScreenToClient(native_->window, &origin);
    return {inside[0],        origin.x,         origin.y,
            r.right - r.left, r.bottom - r.top, IsWindowVisible(static_cast<HWND>(inside[0])) != 0};
}

// x and y are client coordinates, turned into a screen point. The cursor moves there, then `times`
// down and up pairs go into the system input stream, reaching whatever window lies under the
// cursor.
void HostWindow::click(int x, int y, int times) {
    POINT p{x, y};
    ClientToScreen(native_->window, &p);
    SetCursorPos(p.x, p.y);
    for (int i = 0; i < times; ++i) {
        press(MOUSEEVENTF_LEFTDOWN);
        press(MOUSEEVENTF_LEFTUP);
    }
}

// Copies width by height pixels from the child's origin into a 32-bit DIB. The negative height
// makes the DIB top-down, so rows come out top to bottom. GdiFlush makes GDI finish the blit
// before the bits are read. Each 32-bit word reads as 0xAARRGGBB, and the mask leaves 0x00RRGGBB.
// The old bitmap is selected back before the new one is deleted, and every GDI object is released
// in both the failure path and the success path.
std::vector<std::uint32_t> HostWindow::pixels(int width, int height) const {
    const EmbeddedWindow embedded = editor();
    if (embedded.handle == nullptr) return {};
    const HWND child = static_cast<HWND>(embedded.handle);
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
    if (bitmap == nullptr) {
        DeleteDC(memory);
        ReleaseDC(child, windowDc);
        return {};
    }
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

}  // namespace testhost
