// SPDX-License-Identifier: MIT
#include <X11/Xlib.h>

#include <cstdint>

#include "HostWindow.h"

namespace testhost {

struct HostWindow::Native {
    Display* display = nullptr;
    Window window = 0;
    std::string error;
};

HostWindow::HostWindow(int width, int height) : native_(std::make_unique<Native>()) {
    native_->display = XOpenDisplay(nullptr);
    if (native_->display == nullptr) {
        native_->error = "no X display (run under tests/with-display.sh)";
        return;
    }
    Display* d = native_->display;
    native_->window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(width),
                                          static_cast<unsigned>(height), 0, 0, BlackPixel(d, DefaultScreen(d)));
    XMapWindow(d, native_->window);
    XSync(d, False);
}

HostWindow::~HostWindow() {
    if (native_->display == nullptr) return;
    XDestroyWindow(native_->display, native_->window);
    XCloseDisplay(native_->display);
}

void* HostWindow::handle() const {
    return native_->window != 0 ? reinterpret_cast<void*>(static_cast<std::uintptr_t>(native_->window)) : nullptr;
}

const std::string& HostWindow::error() const { return native_->error; }

void HostWindow::pump() {
    if (native_->display == nullptr) return;
    while (XPending(native_->display) > 0) {
        XEvent event;
        XNextEvent(native_->display, &event);
    }
}

}  // namespace testhost
