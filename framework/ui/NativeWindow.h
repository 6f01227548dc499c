// SPDX-License-Identifier: MIT
// The one seam between the toolkit and a window system: a child window inside the host's window, a
// blit of pixels into it, timers, posted messages and mouse input. One file per backend implements it.
#pragma once

#include <cstdint>
#include <memory>

namespace vst2fw::ui {

// Pixels as 32-bit words 0xAARRGGBB (in memory: blue, green, red, alpha), rows top to bottom.
struct PixelView {
    const std::uint32_t* pixels;
    int width;
    int height;
};

enum class MouseButton { Left, Other };

// What a window system delivers, all on the thread that owns the window.
class NativeWindowEvents {
public:
    virtual ~NativeWindowEvents() = default;
    // The window needs its pixels: the listener blits them. UI thread; may allocate.
    virtual void onPaint() = 0;
    // A press; doubleClick for the second press of a quick double click. UI thread.
    virtual void onMouseDown(MouseButton button, int x, int y, bool doubleClick) = 0;
    // A release, wherever the pointer is. UI thread.
    virtual void onMouseUp(MouseButton button, int x, int y) = 0;
    // A move, with whether the left button is held. UI thread.
    virtual void onMouseMove(int x, int y, bool leftHeld) = 0;
    // A message the toolkit posted (postMessage), by its number; answers the message's result. UI thread;
    // may allocate.
    virtual std::intptr_t onMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) = 0;
    // The window system asks for the background to be erased before a paint (only where it has such a
    // request: Win32's WM_ERASEBKGND); true when the listener erased it. The backend itself erases
    // nothing. UI thread; no allocation.
    virtual bool onEraseBackground() = 0;
    // A timer set with setTimer is due. UI thread; may allocate.
    virtual void onTimer(int timerId) = 0;
};

// Every call is made by the toolkit on the thread that owns the window (the host's user-interface
// thread), and any of them may allocate.
class NativeWindow {
public:
    // A borderless child of parent (the host's native window), hidden, of width × height pixels.
    // Null when the window system cannot make it (no display, a parent that is not a window).
    static std::unique_ptr<NativeWindow> createChild(void* parent, int width, int height, NativeWindowEvents& events);

    virtual ~NativeWindow() = default;
    virtual void place(int left, int top, int width, int height) = 0;
    virtual void show() = 0;
    // Asks for an onPaint soon.
    virtual void invalidate() = 0;
    // Copies pixels to the window's top-left corner; called from onPaint.
    virtual void blit(const PixelView& view) = 0;
    // Queues a message for onMessage, delivered ahead of pending mouse input. Never delivered once the
    // window is destroyed.
    virtual void postMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) = 0;
    // Starts (or restarts) a repeating timer; false when the window system refuses it.
    virtual bool setTimer(int timerId, int intervalMs) = 0;
    virtual void killTimer(int timerId) = 0;
    // Handles what is pending: posted messages first, then input and paints, then due timers. The
    // host's editor idle calls it; where the host's own message loop delivers, it does nothing.
    virtual void pumpEvents() = 0;
};

// The first number of a message the toolkit may post. Below it, Windows keeps numbers for its own
// requests (this is WM_USER there); the X11 and headless backends deliver any number.
constexpr std::uint32_t kFirstPostedMessage = 0x0400;

}  // namespace vst2fw::ui
