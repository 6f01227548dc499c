// SPDX-License-Identifier: MIT
// The Win32 backend: a child window of the host's HWND. The host's message loop delivers paints,
// input, timers and posted messages; Windows hands posted messages to the thread ahead of input.
#include <windows.h>
#include <windowsx.h>

#include <cstdio>
#include <set>

#include "NativeWindow.h"

namespace vst2fw::ui {
namespace {

// handle sends messages below this number to DefWindowProcA and those at or above it to onMessage.
// This ties that split to Windows' own WM_USER.
static_assert(kFirstPostedMessage == WM_USER);

// Looks up the module that holds this function's own address, without changing its reference
// count. The class and windows then belong to the plug-in's library, not the host's executable.
HINSTANCE thisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&thisModule), &module);
    return module;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The window class, registered once per loaded module under a name of its own and unregistered when
// the module is unloaded, so two copies of the plug-in never share a class.
class WindowClass {
public:
    // Registers on first use. If registration fails, atom_ stays 0, null is returned, and the next
    // call tries again.
    const char* name() {
        if (atom_ == 0) {
            std::snprintf(name_, sizeof name_, "Vst2fwEditorWindow_%p_%lu", static_cast<void*>(thisModule()),
                          GetCurrentProcessId());
            WNDCLASSEXA c{};
            c.cbSize = sizeof c;
            // CS_DBLCLKS makes Windows send WM_LBUTTONDBLCLK, which handle reports as a double
            // click.
            c.style = CS_DBLCLKS;
            c.lpfnWndProc = &windowProcedure;
            c.hInstance = thisModule();
            c.hCursor = LoadCursor(nullptr, IDC_ARROW);
            c.lpszClassName = name_;
            atom_ = RegisterClassExA(&c);
        }
        return atom_ != 0 ? name_ : nullptr;
    }
    ~WindowClass() {
        if (atom_ != 0) UnregisterClassA(name_, thisModule());
    }

private:
    ATOM atom_ = 0;
    char name_[64] = {};
};

// A global, so its destructor unregisters the class when the module is unloaded.
WindowClass windowClass;

class Win32Window final : public NativeWindow {
public:
    explicit Win32Window(NativeWindowEvents& events) : events_(events) {}

    bool create(HWND parent, int width, int height) {
        const char* className = windowClass.name();
        if (className == nullptr) return false;
        // Passes this as the creation parameter, which windowProcedure stores at WM_NCCREATE, so
        // messages sent during creation already reach handle. Without WS_VISIBLE the window stays
        // hidden until show.
        window_ = CreateWindowExA(0, className, "", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, width, height, parent, nullptr,
                                  thisModule(), this);
        return window_ != nullptr;
    }

    // Kills the timers this object set, then clears GWLP_USERDATA. Messages sent while the window
    // is destroyed then go to DefWindowProcA instead of this object.
    ~Win32Window() override {
        for (int id : timers_) KillTimer(window_, static_cast<UINT_PTR>(id));
        if (window_ != nullptr) {
            SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    void place(int left, int top, int width, int height) override {
        SetWindowPos(window_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void show() override { ShowWindow(window_, SW_SHOW); }
    void invalidate() override { InvalidateRect(window_, nullptr, FALSE); }

    void blit(const PixelView& view) override {
        // During WM_PAINT it draws into BeginPaint's context. At other times it borrows the
        // window's context and hands it back.
        HDC dc = paintDc_ != nullptr ? paintDc_ : GetDC(window_);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = view.width;
        // A negative height makes the bitmap top-down. With 32 bits and BI_RGB, the bytes are read
        // as blue, green, red, then an unused fourth byte, which matches PixelView's memory order.
        info.bmiHeader.biHeight = -view.height;  // rows top to bottom
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(view.width), static_cast<DWORD>(view.height), 0, 0, 0,
                          static_cast<UINT>(view.height), view.pixels, &info, DIB_RGB_COLORS);
        if (paintDc_ == nullptr) ReleaseDC(window_, dc);
    }

    void postMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) override {
        PostMessageA(window_, message, static_cast<WPARAM>(first), static_cast<LPARAM>(second));
    }

    bool setTimer(int timerId, int intervalMs) override {
        if (SetTimer(window_, static_cast<UINT_PTR>(timerId), static_cast<UINT>(intervalMs), nullptr) == 0)
            return false;
        // Remembers the id so the destructor can kill timers still running.
        timers_.insert(timerId);
        return true;
    }

    void killTimer(int timerId) override {
        KillTimer(window_, static_cast<UINT_PTR>(timerId));
        timers_.erase(timerId);
    }

    // The host's message loop delivers everything, so there is nothing to pump.
    void pumpEvents() override {}

    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) {
        // Used only by the mouse cases. GET_X_LPARAM keeps the sign, so a captured pointer left of
        // or above the window gives negative coordinates.
        const int x = GET_X_LPARAM(lParam);
        const int y = GET_Y_LPARAM(lParam);
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint;
                paintDc_ = BeginPaint(window_, &paint);
                events_.onPaint();
                EndPaint(window_, &paint);
                paintDc_ = nullptr;
                return 0;
            }
            // A nonzero answer tells Windows the background is erased.
            case WM_ERASEBKGND: return events_.onEraseBackground() ? 1 : 0;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                // Capture makes the release arrive even when the pointer leaves the window. It is
                // let go only while this window still holds it.
                SetCapture(window_);
                events_.onMouseDown(MouseButton::Left, x, y, message == WM_LBUTTONDBLCLK);
                return 0;
            case WM_LBUTTONUP:
                if (GetCapture() == window_) ReleaseCapture();
                events_.onMouseUp(MouseButton::Left, x, y);
                return 0;
            // The right button reports as Other, never as a double click, and takes no capture.
            case WM_RBUTTONDOWN: events_.onMouseDown(MouseButton::Other, x, y, false); return 0;
            case WM_RBUTTONUP: events_.onMouseUp(MouseButton::Other, x, y); return 0;
            case WM_MOUSEMOVE: events_.onMouseMove(x, y, (wParam & MK_LBUTTON) != 0); return 0;
            case WM_TIMER: events_.onTimer(static_cast<int>(wParam)); return 0;
            default:
                // The listener's answer becomes the message's result.
                if (message >= kFirstPostedMessage)
                    return events_.onMessage(message, wParam, static_cast<std::uintptr_t>(lParam));
                return DefWindowProcA(window_, message, wParam, lParam);
        }
    }

    HWND window_ = nullptr;

private:
    NativeWindowEvents& events_;
    HDC paintDc_ = nullptr;
    std::set<int> timers_;
};

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The creation parameters carry the Win32Window. Any message arriving before this one finds no
    // user data and goes to DefWindowProcA.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* self = static_cast<Win32Window*>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    return self != nullptr ? self->handle(message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

std::unique_ptr<NativeWindow> NativeWindow::createChild(void* parent, int width, int height,
                                                        NativeWindowEvents& events) {
    HWND parentWindow = static_cast<HWND>(parent);
    // Rejects a null parent, a handle that is no window, and non-positive sizes. If the window
    // cannot be made, the object is destroyed and null is returned.
    if (parentWindow == nullptr || !IsWindow(parentWindow) || width <= 0 || height <= 0) return nullptr;
    auto window = std::make_unique<Win32Window>(events);
    if (!window->create(parentWindow, width, height)) return nullptr;
    return window;
}

}  // namespace vst2fw::ui
