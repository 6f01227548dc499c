// SPDX-License-Identifier: MIT
#include <windows.h>

#include "HostWindow.h"

namespace testhost {

struct HostWindow::Native {
    HWND window = nullptr;
    std::string error;
};

HostWindow::HostWindow(int width, int height) : native_(std::make_unique<Native>()) {
    WNDCLASSA c{};
    c.lpfnWndProc = &DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "TavrinTestHostWindow";
    RegisterClassA(&c);  // fails harmlessly when an earlier window registered it
    native_->window = CreateWindowExA(0, c.lpszClassName, "Tavrin test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                      100, width, height, nullptr, nullptr, c.hInstance, nullptr);
    if (native_->window == nullptr) native_->error = "CreateWindow failed with error " + std::to_string(GetLastError());
}

HostWindow::~HostWindow() {
    if (native_->window != nullptr) DestroyWindow(native_->window);
}

void* HostWindow::handle() const { return native_->window; }

const std::string& HostWindow::error() const { return native_->error; }

void HostWindow::pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace testhost
