// SPDX-License-Identifier: MIT
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "GuiDriver.h"

namespace claphost {
namespace {
// Where the host's window lies on the screen: placed there by the host itself (override-redirect).
constexpr int kTopLeft = 100;
constexpr int kTopTop = 80;
}  // namespace

// Shared by every method: display stays null when setup failed, and pump and editor then do
// nothing, while error explains why.
struct GuiDriver::Native {
    Display* display = nullptr;
    Window top = 0;
    std::string error;

    // Gives the editor's window only when the host window has exactly one child; no children or
    // several give 0. The list XQueryTree allocates is freed before returning.
    Window child() const {
        Window root, parent;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display, top, &root, &parent, &children, &count);
        const Window found = count == 1 ? children[0] : 0;
        if (children != nullptr) XFree(children);
        return found;
    }
};

GuiDriver::GuiDriver() : native_(std::make_unique<Native>()) {
    Display* display = XOpenDisplay(nullptr);
    int event, error, major, minor;
    // A display without XTest is refused too, since click could not inject input there; a
    // connection already opened is closed so it does not leak.
    if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        native_->error = "no X display with XTest (run under tests/with-display.sh)";
        if (display != nullptr) XCloseDisplay(display);
        return;
    }
    native_->display = display;
    native_->top = XCreateSimpleWindow(display, DefaultRootWindow(display), kTopLeft, kTopTop, 300, 200, 0, 0, 0);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    // Override-redirect keeps a window manager from moving the window, so click's offsets from
    // kTopLeft and kTopTop stay exact.
    XChangeWindowAttributes(display, native_->top, CWOverrideRedirect, &attributes);
    XMapRaised(display, native_->top);
    // XSync makes the window exist on the server before its id is handed to a plug-in.
    XSync(display, False);
}

GuiDriver::~GuiDriver() {
    if (native_->display == nullptr) return;
    XDestroyWindow(native_->display, native_->top);
    XCloseDisplay(native_->display);
}

clap_window_t GuiDriver::window() const {
    clap_window_t window{};
    // api stays null when no window was made, which tells the plug-in there is none.
    window.api = native_->top != 0 ? CLAP_WINDOW_API_X11 : nullptr;
    window.x11 = native_->top;
    return window;
}

const std::string& GuiDriver::error() const { return native_->error; }

void GuiDriver::pump() {
    if (native_->display == nullptr) return;
    // Queued events are drained and dropped so the queue cannot grow.
    while (XPending(native_->display) > 0) {
        XEvent event;
        XNextEvent(native_->display, &event);
    }
}

bool GuiDriver::editor(int& width, int& height) const {
    if (native_->display == nullptr) return false;
    // Syncing first lets a child the plug-in has just created or resized be seen.
    XSync(native_->display, False);
    const Window child = native_->child();
    XWindowAttributes attributes;
    if (child == 0 || XGetWindowAttributes(native_->display, child, &attributes) == 0) return false;
    width = attributes.width;
    height = attributes.height;
    return attributes.map_state == IsViewable;
}

void GuiDriver::click(int x, int y) {
    // Window coordinates become screen ones: (10, 20) is sent to (110, 100), then button 1 is
    // pressed and released there.
    XTestFakeMotionEvent(native_->display, -1, kTopLeft + x, kTopTop + y, 0);
    XTestFakeButtonEvent(native_->display, 1, True, 0);
    XTestFakeButtonEvent(native_->display, 1, False, 0);
    XSync(native_->display, False);
}

std::vector<std::uint32_t> GuiDriver::pixels(int width, int height) const {
    XImage* image = XGetImage(native_->display, native_->top, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    std::vector<std::uint32_t> rgb;
    rgb.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFFu));
    XDestroyImage(image);
    return rgb;
}

}  // namespace claphost
