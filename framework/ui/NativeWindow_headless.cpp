// SPDX-License-Identifier: MIT
// The headless backend: the parent is a HeadlessDisplay record; all input and time come from it.
#include "DoubleClick.h"
#include "IdleQueue.h"
#include "NativeWindow.h"
#include "host/headless_display.h"

namespace vst2fw::ui {
namespace {

// Mirrors its state into the HeadlessDisplay record, so that record's owner can see the child's
// size, position, visibility, timer state and blit count. Input is read from the record's own
// array, and only when pumpEvents runs.
class HeadlessWindow final : public NativeWindow {
public:
    HeadlessWindow(HeadlessDisplay& display, int width, int height, NativeWindowEvents& events)
        : display_(display), events_(events), width_(width), height_(height), queue_(events) {
        // childCount counts live windows, and the destructor takes one off. A new window stays
        // hidden until show.
        ++display_.childCount;
        display_.childWidth = width;
        display_.childHeight = height;
        display_.childVisible = 0;
    }

    ~HeadlessWindow() override {
        --display_.childCount;
        display_.childVisible = 0;
        // The queue and its timers go with the window, so no timer stays running whatever was set.
        display_.childTimerRunning = 0;
    }

    // The origin kept here is the one blit draws at and the one input coordinates are made
    // relative to.
    void place(int left, int top, int width, int height) override {
        left_ = left;
        top_ = top;
        width_ = width;
        height_ = height;
        display_.childX = left;
        display_.childY = top;
        display_.childWidth = width;
        display_.childHeight = height;
    }

    void show() override {
        display_.childVisible = 1;
        // Marks the window dirty so the next pump paints it once.
        dirty_ = true;
    }

    void invalidate() override { dirty_ = true; }

    // Clips each pixel to both the window's size and the display's bounds. For example, with left_
    // = -2 the first two columns are skipped. blitCount rises even when nothing lands, but not
    // when the display has no pixels.
    void blit(const PixelView& view) override {
        if (display_.pixels == nullptr) return;
        for (int y = 0; y < view.height && y < height_; ++y) {
            const int py = top_ + y;
            if (py < 0 || py >= display_.height) continue;
            for (int x = 0; x < view.width && x < width_; ++x) {
                const int px = left_ + x;
                if (px < 0 || px >= display_.width) continue;
                display_.pixels[static_cast<std::size_t>(py) * display_.width + px] =
                    view.pixels[static_cast<std::size_t>(y) * view.width + x];
            }
        }
        ++display_.blitCount;
    }

    void postMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) override {
        queue_.post(message, first, second);
    }

    bool setTimer(int timerId, int intervalMs) override {
        // An interval of 0 is refused because fireDueTimers advances dueMs by the interval until
        // it passes now, and it would never get there.
        if (display_.refuseTimers != 0 || intervalMs <= 0) return false;
        queue_.setTimer(timerId, intervalMs, display_.nowMs);
        display_.childTimerRunning = 1;
        return true;
    }

    void killTimer(int timerId) override {
        queue_.killTimer(timerId);
        // The flag stays set while any timer is left.
        display_.childTimerRunning = queue_.hasTimers() ? 1 : 0;
    }

    // Posted messages go before the input and again after each input, so a message posted by a
    // handler comes ahead of the next input. Due timers follow, then at most one paint.
    void pumpEvents() override {
        queue_.deliverPosted();
        // Clamps the count to 0..HEADLESS_MAX_INPUT: -3 handles nothing, and a larger count
        // handles only the array's length. It is reset so each input is handled once.
        const int count = display_.inputCount < 0                    ? 0
                          : display_.inputCount > HEADLESS_MAX_INPUT ? HEADLESS_MAX_INPUT
                                                                     : display_.inputCount;
        display_.inputCount = 0;
        for (int i = 0; i < count; ++i) {
            const HeadlessInput in = display_.input[i];
            const int x = in.x - left_;
            const int y = in.y - top_;
            switch (in.kind) {
                case HEADLESS_LEFT_DOWN:
                    // The held state changes even for a press outside the window. Only presses
                    // inside reach the listener and the double-click rule.
                    leftHeld_ = true;
                    if (inside(x, y))
                        events_.onMouseDown(MouseButton::Left, x, y, doubleClicks_.isDoubleClick(x, y, display_.nowMs));
                    break;
                case HEADLESS_LEFT_UP:
                    leftHeld_ = false;
                    // Releases reach the listener wherever the pointer is.
                    events_.onMouseUp(MouseButton::Left, x, y);
                    break;
                case HEADLESS_MOVE: events_.onMouseMove(x, y, leftHeld_); break;
                default: break;
            }
            queue_.deliverPosted();
        }
        queue_.fireDueTimers(display_.nowMs);
        // dirty_ survives while the window is hidden, so a window shown later still gets its
        // paint.
        if (dirty_ && display_.childVisible != 0) {
            dirty_ = false;
            events_.onPaint();
        }
    }

private:
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    HeadlessDisplay& display_;
    NativeWindowEvents& events_;
    int left_ = 0;
    int top_ = 0;
    int width_;
    int height_;
    bool dirty_ = false;
    bool leftHeld_ = false;
    IdleQueue queue_;
    DoubleClickRule doubleClicks_;
};

}  // namespace

std::unique_ptr<NativeWindow> NativeWindow::createChild(void* parent, int width, int height,
                                                        NativeWindowEvents& events) {
    auto* display = static_cast<HeadlessDisplay*>(parent);
    // Anything other than a display record carrying the magic gets no window. The sizes are not
    // checked here.
    if (display == nullptr || display->magic != HEADLESS_DISPLAY_MAGIC) return nullptr;
    return std::make_unique<HeadlessWindow>(*display, width, height, events);
}

}  // namespace vst2fw::ui
