// SPDX-License-Identifier: MIT
#include "HostWindow_x11.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "HostWindow.h"

namespace testhost {
namespace {

// A Window id travels through the void* handles by way of uintptr_t, so windowOf(handleOf(w))
// gives w back.
void* handleOf(Window window) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)); }
Window windowOf(void* handle) { return static_cast<Window>(reinterpret_cast<std::uintptr_t>(handle)); }

}  // namespace

namespace x11 {

// XQueryTree lists the direct children bottom to top in stacking order. A failed query answers
// empty, and the server's list is copied before it is freed.
std::vector<Window> childrenOf(Display* display, Window window) {
    Window root, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return {};
    std::vector<Window> found(children, children + count);
    if (children != nullptr) XFree(children);
    return found;
}

// A 24-bit depth with masks 0xFF0000, 0xFF00 and 0xFF has no alpha bits: alphaBits is 0, so every
// pixel counts as opaque. At depth 32, alphaBits is 0xFF000000, so pixel 0x80112233 gives
// 0x00112233 and 0xFF112233 stays as it is. Colour bits keep the positions the masks give them.
// The depth >= 32 branch avoids shifting 1ul by the full width of a 32-bit long.
std::vector<std::uint32_t> pixelsOf(Display* display, Window window, int width, int height) {
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    const unsigned long colourBits = image->red_mask | image->green_mask | image->blue_mask;
    const unsigned long depthBits = image->depth >= 32 ? 0xFFFFFFFFul : (1ul << image->depth) - 1;
    const unsigned long alphaBits = depthBits & ~colourBits;
    std::vector<std::uint32_t> argb;
    argb.reserve(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const std::uint32_t opaque = (pixel & alphaBits) == alphaBits ? 0xFF000000u : 0u;
            argb.push_back(opaque | static_cast<std::uint32_t>(pixel & colourBits));
        }
    XDestroyImage(image);
    return argb;
}

}  // namespace x11

// place is kept because click() computes screen positions from it rather than asking the server.
struct HostWindow::Native {
    Display* display = nullptr;
    Window window = 0;
    ScreenPlace place{};
    std::string error;
};

// Without a display offering XTest, display stays null and window stays 0, and every other method
// then does nothing. Override-redirect is set before mapping, so no window manager moves or
// reparents the window. XSync makes the window exist on the server before a plug-in is given it as
// a parent.
HostWindow::HostWindow(int width, int height, ScreenPlace place) : native_(std::make_unique<Native>()) {
    native_->place = place;
    Display* display = XOpenDisplay(nullptr);
    int event, error, major, minor;
    if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        native_->error = "no X display with XTest (run under tests/with-display.sh)";
        if (display != nullptr) XCloseDisplay(display);
        return;
    }
    native_->display = display;
    native_->window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), place.left, place.top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, 0, BlackPixel(display, DefaultScreen(display)));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, native_->window, CWOverrideRedirect, &attributes);
    XMapRaised(display, native_->window);
    XSync(display, False);
}

HostWindow::~HostWindow() {
    if (native_->display == nullptr) return;
    XDestroyWindow(native_->display, native_->window);
    XCloseDisplay(native_->display);
}

void* HostWindow::handle() const { return native_->window != 0 ? handleOf(native_->window) : nullptr; }

const std::string& HostWindow::error() const { return native_->error; }

// Events are removed and dropped, which keeps the queue from growing.
void HostWindow::pump() {
    if (native_->display == nullptr) return;
    while (XPending(native_->display) > 0) {
        XEvent event;
        XNextEvent(native_->display, &event);
    }
}

// XSync sends this connection's pending requests and waits for the server, so the query sees them.
std::vector<void*> HostWindow::children() const {
    if (native_->display == nullptr) return {};
    XSync(native_->display, False);
    std::vector<void*> handles;
    for (const Window child : x11::childrenOf(native_->display, native_->window)) handles.push_back(handleOf(child));
    return handles;
}

// x and y from XGetWindowAttributes are relative to the parent, here the host window. IsViewable
// means the window is mapped and so is every ancestor.
EmbeddedWindow HostWindow::editor() const {
    const std::vector<void*> inside = children();
    XWindowAttributes attributes;
    if (inside.size() != 1 || XGetWindowAttributes(native_->display, windowOf(inside[0]), &attributes) == 0) return {};
    return {inside[0],        attributes.x,      attributes.y,
            attributes.width, attributes.height, attributes.map_state == IsViewable};
}

// The pointer goes to place plus x and y, since override-redirect keeps the window where it was
// put. With place {100, 80}, click(60, 18) moves it to (160, 98). Screen -1 means the current
// screen, button 1 is the left button, and XSync sends the events before returning.
void HostWindow::click(int x, int y, int times) {
    if (native_->display == nullptr) return;
    XTestFakeMotionEvent(native_->display, -1, native_->place.left + x, native_->place.top + y, 0);
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(native_->display, 1, True, 0);
        XTestFakeButtonEvent(native_->display, 1, False, 0);
    }
    XSync(native_->display, False);
}

// Reads the host window's own image, which covers the editor's child lying at its origin. The mask
// drops the AA byte that pixelsOf adds.
std::vector<std::uint32_t> HostWindow::pixels(int width, int height) const {
    if (native_->display == nullptr) return {};
    std::vector<std::uint32_t> rgb = x11::pixelsOf(native_->display, native_->window, width, height);
    for (std::uint32_t& pixel : rgb) pixel &= 0xFFFFFFu;
    return rgb;
}

}  // namespace testhost
