// SPDX-License-Identifier: MIT
// The X11 backend, on XCB: one connection of our own per window, a child created directly under the
// host's window, and everything delivered from pumpEvents, which the host's editor idle calls. XCB
// hands every error back on the connection that caused it (a checked request's to the call that waits
// for it, any other as an event), so the editor needs no process-wide error handler, and a connection
// may be used from whichever thread the host idles the editor on.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "DoubleClick.h"
#include "IdleQueue.h"
#include "NativeWindow.h"

namespace vst2fw::ui {
namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
// Replies, errors and events, which XCB allocates with malloc.
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

struct Disconnect {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// Resource ids have 29 bits; anything wider is no window, however its low bits read.
constexpr std::uintptr_t kResourceIdMask = 0x1FFFFFFF;
constexpr int kMaxWindowSidePx = 0xFFFF;

// Reading the authorisation, xcb_connect asks libXau for the file's name, which libXau builds in a
// static buffer when XAUTHORITY is not set: two connections set up at once race on it. This library's
// own set-ups take turns; the host's, on its own threads, are beyond its reach.
Connection connectToDisplay() {
    static std::mutex setUpLock;
    const std::lock_guard<std::mutex> hold(setUpLock);
    return Connection(xcb_connect(nullptr, nullptr));
}

// Waits for the server to handle a checked request; true when it was no error.
bool succeeded(xcb_connection_t* connection, xcb_void_cookie_t cookie) {
    const XcbPtr<xcb_generic_error_t> error(xcb_request_check(connection, cookie));
    return error == nullptr && xcb_connection_has_error(connection) == 0;
}

template <class Event>
Event eventAs(const xcb_generic_event_t& event) {
    static_assert(sizeof(Event) <= sizeof(xcb_generic_event_t));
    Event specific;
    std::memcpy(&specific, &event, sizeof specific);
    return specific;
}

std::int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int shiftOf(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

std::uint32_t scaleChannel(std::uint32_t value8, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = shiftOf(mask);
    const std::uint32_t maximum = mask >> shift;
    return static_cast<std::uint32_t>((std::uint64_t{value8} * maximum + 127) / 255) << shift;
}

// How the server takes a ZPixmap image for a window of one visual and depth.
struct PixelFormat {
    std::uint32_t redMask;
    std::uint32_t greenMask;
    std::uint32_t blueMask;
    // The bits of the depth that no colour covers: the alpha of a 32-bit visual, opaque when all ones.
    std::uint32_t alphaMask;
    int bytesPerPixel;
    int scanlinePadBytes;
    bool mostSignificantByteFirst;

    std::uint32_t encode(std::uint32_t argb) const {
        return scaleChannel((argb >> 16) & 0xFF, redMask) | scaleChannel((argb >> 8) & 0xFF, greenMask) |
               scaleChannel(argb & 0xFF, blueMask) | alphaMask;
    }

    void store(std::uint32_t pixel, std::uint8_t* out) const {
        for (int i = 0; i < bytesPerPixel; ++i) {
            const int byte = mostSignificantByteFirst ? bytesPerPixel - 1 - i : i;
            out[i] = static_cast<std::uint8_t>(pixel >> (8 * byte));
        }
    }

    std::size_t rowBytes(int width) const {
        const std::size_t unpadded = static_cast<std::size_t>(width) * bytesPerPixel;
        return (unpadded + scanlinePadBytes - 1) / scanlinePadBytes * scanlinePadBytes;
    }
};

const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t visualId, std::uint8_t depth) {
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem > 0; xcb_screen_next(&screens)) {
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem > 0; xcb_depth_next(&depths)) {
            if (depths.data->depth != depth) continue;
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem > 0; xcb_visualtype_next(&visuals))
                if (visuals.data->visual_id == visualId) return visuals.data;
        }
    }
    return nullptr;
}

// Empty for a visual the server does not list at that depth, or a pixel size we do not write.
std::optional<PixelFormat> pixelFormatOf(const xcb_setup_t* setup, xcb_visualid_t visualId, std::uint8_t depth) {
    const xcb_visualtype_t* visual = findVisual(setup, visualId, depth);
    if (visual == nullptr) return std::nullopt;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        const xcb_format_t& format = *formats.data;
        if (format.depth != depth) continue;
        if (format.bits_per_pixel % 8 != 0 || format.bits_per_pixel == 0 || format.bits_per_pixel > 32 ||
            format.scanline_pad % 8 != 0 || format.scanline_pad == 0)
            return std::nullopt;
        PixelFormat result{};
        const bool hasColourMasks =
            visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR || visual->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
        if (hasColourMasks) {
            result.redMask = visual->red_mask;
            result.greenMask = visual->green_mask;
            result.blueMask = visual->blue_mask;
            const std::uint32_t depthBits = depth >= 32 ? 0xFFFFFFFFu : (std::uint32_t{1} << depth) - 1;
            result.alphaMask = depthBits & ~(result.redMask | result.greenMask | result.blueMask);
        }
        result.bytesPerPixel = format.bits_per_pixel / 8;
        result.scanlinePadBytes = format.scanline_pad / 8;
        result.mostSignificantByteFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        return result;
    }
    return std::nullopt;
}

class X11Window final : public NativeWindow {
public:
    X11Window(Connection connection, xcb_window_t window, std::uint8_t depth, const PixelFormat& format,
              NativeWindowEvents& events)
        : connection_(std::move(connection)),
          window_(window),
          depth_(depth),
          format_(format),
          events_(events),
          queue_(events) {
        gc_ = xcb_generate_id(connection_.get());
        xcb_create_gc(connection_.get(), gc_, window_, 0, nullptr);
        maxRequestBytes_ = std::size_t{xcb_get_maximum_request_length(connection_.get())} * 4;
    }

    ~X11Window() override {
        xcb_free_gc(connection_.get(), gc_);
        // Checked, so the window is gone when the editor's close returns. The host may have destroyed
        // its window, and ours with it, already: that error comes back here and goes no further.
        succeeded(connection_.get(), xcb_destroy_window_checked(connection_.get(), window_));
    }

    void place(int left, int top, int width, int height) override {
        const std::uint32_t values[] = {static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                                        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        xcb_configure_window(
            connection_.get(), window_,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
        xcb_flush(connection_.get());
    }

    // Waits for the server, so the window is mapped when the editor's open returns.
    void show() override {
        succeeded(connection_.get(), xcb_map_window_checked(connection_.get(), window_));
        dirty_ = true;
    }

    void invalidate() override { dirty_ = true; }

    void blit(const PixelView& view) override {
        if (view.width <= 0 || view.height <= 0 || view.width > kMaxWindowSidePx || view.height > kMaxWindowSidePx)
            return;
        const std::size_t rowBytes = format_.rowBytes(view.width);
        const std::size_t headerBytes = sizeof(xcb_put_image_request_t);
        const std::size_t rowsPerRequest =
            maxRequestBytes_ > headerBytes ? (maxRequestBytes_ - headerBytes) / rowBytes : 0;
        if (rowsPerRequest == 0) return;

        image_.assign(rowBytes * view.height, 0);
        for (int y = 0; y < view.height; ++y) {
            std::uint8_t* out = image_.data() + rowBytes * y;
            const std::uint32_t* in = view.pixels + static_cast<std::size_t>(y) * view.width;
            for (int x = 0; x < view.width; ++x, out += format_.bytesPerPixel)
                format_.store(format_.encode(in[x]), out);
        }
        // Within the server's longest request: bands of whole rows.
        for (int top = 0; top < view.height;) {
            const int rows =
                static_cast<int>(std::min<std::size_t>(rowsPerRequest, static_cast<std::size_t>(view.height - top)));
            xcb_put_image(connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_,
                          static_cast<std::uint16_t>(view.width), static_cast<std::uint16_t>(rows), 0,
                          static_cast<std::int16_t>(top), 0, depth_, static_cast<std::uint32_t>(rowBytes * rows),
                          image_.data() + rowBytes * top);
            top += rows;
        }
        xcb_flush(connection_.get());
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
        queue_.deliverPosted();
        while (const XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(connection_.get())}) {
            handle(*event);
            queue_.deliverPosted();
        }
        queue_.fireDueTimers(monotonicMs());
        if (dirty_) {
            dirty_ = false;
            events_.onPaint();
        }
    }

private:
    static constexpr std::uint8_t kEventTypeMask = 0x7F;  // the top bit marks an event sent by a client
    static constexpr std::uint8_t kErrorResponse = 0;

    void handle(const xcb_generic_event_t& event) {
        switch (event.response_type & kEventTypeMask) {
            case kErrorResponse:
                // An unchecked request failed, e.g. after the host destroyed its window: nothing to do.
                break;
            case XCB_EXPOSE: {
                const auto expose = eventAs<xcb_expose_event_t>(event);
                if (expose.window == window_ && expose.count == 0) dirty_ = true;
                break;
            }
            case XCB_BUTTON_PRESS: {
                const auto press = eventAs<xcb_button_press_event_t>(event);
                if (press.event != window_) break;
                if (press.detail == XCB_BUTTON_INDEX_1) {
                    const bool doubled = doubleClicks_.isDoubleClick(press.event_x, press.event_y,
                                                                     static_cast<std::int64_t>(press.time));
                    events_.onMouseDown(MouseButton::Left, press.event_x, press.event_y, doubled);
                } else if (press.detail <= XCB_BUTTON_INDEX_3) {
                    events_.onMouseDown(MouseButton::Other, press.event_x, press.event_y, false);
                }
                break;
            }
            case XCB_BUTTON_RELEASE: {
                const auto release = eventAs<xcb_button_release_event_t>(event);
                if (release.event != window_ || release.detail > XCB_BUTTON_INDEX_3) break;
                events_.onMouseUp(release.detail == XCB_BUTTON_INDEX_1 ? MouseButton::Left : MouseButton::Other,
                                  release.event_x, release.event_y);
                break;
            }
            case XCB_MOTION_NOTIFY: {
                const auto motion = eventAs<xcb_motion_notify_event_t>(event);
                if (motion.event != window_) break;
                events_.onMouseMove(motion.event_x, motion.event_y, (motion.state & XCB_BUTTON_MASK_1) != 0);
                break;
            }
            default: break;
        }
    }

    Connection connection_;
    xcb_window_t window_;
    std::uint8_t depth_;
    PixelFormat format_;
    NativeWindowEvents& events_;
    xcb_gcontext_t gc_ = 0;
    std::size_t maxRequestBytes_ = 0;
    std::vector<std::uint8_t> image_;
    bool dirty_ = false;
    IdleQueue queue_;
    DoubleClickRule doubleClicks_;
};

}  // namespace

std::unique_ptr<NativeWindow> NativeWindow::createChild(void* parent, int width, int height,
                                                        NativeWindowEvents& events) {
    const auto parentId = reinterpret_cast<std::uintptr_t>(parent);
    if (parentId == 0 || (parentId & ~kResourceIdMask) != 0) return nullptr;
    if (width <= 0 || height <= 0 || width > kMaxWindowSidePx || height > kMaxWindowSidePx) return nullptr;
    const auto parentWindow = static_cast<xcb_window_t>(parentId);

    Connection connection = connectToDisplay();
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c) != 0) return nullptr;

    // Both answer an error, here and nowhere else, for an id that is not a window (any more).
    const auto attributesCookie = xcb_get_window_attributes(c, parentWindow);
    const auto geometryCookie = xcb_get_geometry(c, parentWindow);
    xcb_generic_error_t* attributesError = nullptr;
    xcb_generic_error_t* geometryError = nullptr;
    const XcbPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, attributesCookie, &attributesError));
    const XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, &geometryError));
    std::free(attributesError);
    std::free(geometryError);
    if (attributes == nullptr || geometry == nullptr) return nullptr;

    const std::optional<PixelFormat> format = pixelFormatOf(xcb_get_setup(c), attributes->visual, geometry->depth);
    if (!format) return nullptr;

    const xcb_window_t child = xcb_generate_id(c);
    if (child == static_cast<xcb_window_t>(-1)) return nullptr;
    // Value order follows the bits: background, then event mask.
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE,  // never erased by the server: the editor paints it all
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                        XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION};
    const xcb_void_cookie_t created =
        xcb_create_window_checked(c, geometry->depth, child, parentWindow, 0, 0, static_cast<std::uint16_t>(width),
                                  static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                  attributes->visual, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, values);
    // The parent may be gone since it was asked about, or be of a kind that takes no picture.
    if (!succeeded(c, created)) return nullptr;
    return std::make_unique<X11Window>(std::move(connection), child, geometry->depth, *format, events);
}

}  // namespace vst2fw::ui
