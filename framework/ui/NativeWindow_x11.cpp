// The X11 backend: one display connection of our own per window, a child created directly under the
// host's window, and everything delivered from pumpEvents, which the host's editor idle calls.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "DoubleClick.h"
#include "IdleQueue.h"
#include "NativeWindow.h"

namespace vst2fw::ui {
namespace {

// Xlib's default error handler ends the process. While one of our own calls runs, a handler of ours
// records errors of our connection and passes any other to the handler it replaced; the previous
// handler is back in place as soon as the call returns.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* display) : display_(display) {
        outer_ = active_;
        active_ = this;
        previous_ = XSetErrorHandler(&ErrorTrap::handle);
    }
    ~ErrorTrap() {
        if (display_ != nullptr) XSync(display_, False);
        XSetErrorHandler(previous_);
        active_ = outer_;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server's answers to everything sent so far; true when none was an error.
    bool sync() {
        XSync(display_, False);
        return !failed_;
    }

private:
    static int handle(Display* display, XErrorEvent* error) {
        for (ErrorTrap* trap = active_; trap != nullptr; trap = trap->outer_) {
            if (trap->display_ == display) {
                trap->failed_ = true;
                return 0;
            }
        }
        ErrorTrap* outermost = active_;
        while (outermost != nullptr && outermost->outer_ != nullptr) outermost = outermost->outer_;
        XErrorHandler previous = outermost != nullptr ? outermost->previous_ : nullptr;
        return previous != nullptr ? previous(display, error) : 0;
    }

    static inline ErrorTrap* active_ = nullptr;
    Display* display_;
    ErrorTrap* outer_ = nullptr;
    XErrorHandler previous_ = nullptr;
    bool failed_ = false;
};

std::int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

unsigned long scaleChannel(std::uint32_t value8, unsigned long mask) {
    if (mask == 0) return 0;
    const int shift = shiftOf(mask);
    const unsigned long maximum = mask >> shift;
    return ((value8 * maximum + 127) / 255) << shift;
}

class X11Window final : public NativeWindow {
public:
    X11Window(Display* display, Window window, Visual* visual, int depth, int width, int height, NativeWindowEvents& events)
        : display_(display), window_(window), visual_(visual), depth_(depth), width_(width), height_(height), events_(events), queue_(events) {
        gc_ = XCreateGC(display_, window_, 0, nullptr);
    }

    ~X11Window() override {
        {
            ErrorTrap trap(display_);
            XFreeGC(display_, gc_);
            // The host may have destroyed its window, and ours with it, already.
            XDestroyWindow(display_, window_);
        }
        XCloseDisplay(display_);
    }

    void place(int left, int top, int width, int height) override {
        width_ = width;
        height_ = height;
        ErrorTrap trap(display_);
        XMoveResizeWindow(display_, window_, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }

    void show() override {
        ErrorTrap trap(display_);
        XMapWindow(display_, window_);
        dirty_ = true;
    }

    void invalidate() override { dirty_ = true; }

    void blit(const PixelView& view) override {
        if (view.width <= 0 || view.height <= 0) return;
        XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                                     static_cast<unsigned>(view.width), static_cast<unsigned>(view.height), 32, 0);
        if (image == nullptr) return;
        std::vector<char> data(static_cast<std::size_t>(image->bytes_per_line) * view.height);
        image->data = data.data();
        for (int y = 0; y < view.height; ++y) {
            for (int x = 0; x < view.width; ++x) {
                const std::uint32_t p = view.pixels[static_cast<std::size_t>(y) * view.width + x];
                const unsigned long pixel = scaleChannel((p >> 16) & 0xFF, visual_->red_mask) |
                                            scaleChannel((p >> 8) & 0xFF, visual_->green_mask) |
                                            scaleChannel(p & 0xFF, visual_->blue_mask);
                XPutPixel(image, x, y, pixel);
            }
        }
        {
            ErrorTrap trap(display_);
            XPutImage(display_, window_, gc_, image, 0, 0, 0, 0, static_cast<unsigned>(view.width),
                      static_cast<unsigned>(view.height));
        }
        image->data = nullptr;
        XDestroyImage(image);
    }

    void postMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) override {
        queue_.post(message, first, second);
    }

    bool setTimer(int timerId, int intervalMs) override {
        if (intervalMs <= 0) return false;
        queue_.setTimer(timerId, intervalMs, monotonicMs());
        return true;
    }

    void killTimer(int timerId) override { queue_.killTimer(timerId); }

    void pumpEvents() override {
        ErrorTrap trap(display_);
        queue_.deliverPosted();
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle(event);
            queue_.deliverPosted();
        }
        queue_.fireDueTimers(monotonicMs());
        if (dirty_) {
            dirty_ = false;
            events_.onMessage(kEraseBackgroundMessage, 0, 0);
            events_.onPaint();
        }
    }

private:
    void handle(const XEvent& event) {
        if (event.xany.window != window_) return;
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) dirty_ = true;
                break;
            case ButtonPress: {
                const XButtonEvent& b = event.xbutton;
                if (b.button == Button1) {
                    const bool doubled = doubleClicks_.isDoubleClick(b.x, b.y, static_cast<std::int64_t>(b.time));
                    events_.onMouseDown(MouseButton::Left, b.x, b.y, doubled);
                } else if (b.button <= Button3) {
                    events_.onMouseDown(MouseButton::Other, b.x, b.y, false);
                }
                break;
            }
            case ButtonRelease: {
                const XButtonEvent& b = event.xbutton;
                if (b.button <= Button3)
                    events_.onMouseUp(b.button == Button1 ? MouseButton::Left : MouseButton::Other, b.x, b.y);
                break;
            }
            case MotionNotify:
                events_.onMouseMove(event.xmotion.x, event.xmotion.y, (event.xmotion.state & Button1Mask) != 0);
                break;
            default: break;
        }
    }

    Display* display_;
    Window window_;
    Visual* visual_;
    int depth_;
    int width_;
    int height_;
    NativeWindowEvents& events_;
    GC gc_;
    bool dirty_ = false;
    IdleQueue queue_;
    DoubleClickRule doubleClicks_;
};

}  // namespace

std::unique_ptr<NativeWindow> NativeWindow::createChild(void* parent, int width, int height, NativeWindowEvents& events) {
    const auto parentWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
    if (parentWindow == 0 || width <= 0 || height <= 0) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;

    Window child = 0;
    XWindowAttributes parentAttributes{};
    {
        ErrorTrap trap(display);
        const Status known = XGetWindowAttributes(display, parentWindow, &parentAttributes);
        if (known != 0 && trap.sync()) {
            XSetWindowAttributes attributes{};
            attributes.background_pixmap = None;  // never erased by the server: the editor paints it all
            attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
            child = XCreateWindow(display, parentWindow, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                  parentAttributes.depth, InputOutput, parentAttributes.visual, CWBackPixmap | CWEventMask,
                                  &attributes);
            if (!trap.sync()) child = 0;
        }
    }
    if (child == 0) {
        XCloseDisplay(display);
        return nullptr;
    }
    return std::make_unique<X11Window>(display, child, parentAttributes.visual, parentAttributes.depth, width, height, events);
}

}  // namespace vst2fw::ui
