// SPDX-License-Identifier: MIT
// The bitmap toolkit the editor is built from: a form inside the host's window, a panel that paints
// one image, a two-state glyph button, a window timer and an image list. Everything here runs on the
// thread that owns the window (the host's user-interface thread) and knows no window system: the
// form reaches one through NativeWindow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "../Event.h"
#include "NativeWindow.h"

namespace vst2fw::ui {

// An image in memory: 0xAARRGGBB words, rows top to bottom.
struct TDIBImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    bool empty() const { return pixels.empty(); }
    std::uint32_t pixel(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Decodes the stored form: width and height as little-endian u16, then blue, green, red, alpha
    // per pixel, bottom row first. An empty image for a block of the wrong length.
    static TDIBImage fromStored(const unsigned char* data, std::size_t size);
};

class TDIBImageList {
public:
    void Add(TDIBImage image) { images_.push_back(std::move(image)); }
    // Null for an index with no image.
    const TDIBImage* Image(int index) const;
    int Count() const { return static_cast<int>(images_.size()); }

private:
    std::vector<TDIBImage> images_;
};

// The form's back buffer; controls draw into it at absolute positions. Positions and sizes are in
// the form's units; each unit is pixelScale × pixelScale pixels, and images are drawn at that scale.
class Canvas {
public:
    Canvas(int width, int height, int pixelScale = 1)
        : scale_(pixelScale),
          width_(width * pixelScale),
          height_(height * pixelScale),
          pixels_(static_cast<std::size_t>(width_) * height_) {}
    // Draws the width × height part of image at srcX, srcY to dstX, dstY, clipped to the canvas. The
    // image is in pixels: pixelScale of them to a unit.
    void Draw(const TDIBImage& image, int srcX, int srcY, int width, int height, int dstX, int dstY);
    void Fill(std::uint32_t colour);
    int PixelScale() const { return scale_; }
    PixelView View() const { return {pixels_.data(), width_, height_}; }

private:
    int scale_;
    int width_;  // in pixels
    int height_;
    std::vector<std::uint32_t> pixels_;
};

class TForm;

class TControl {
public:
    explicit TControl(TControl* parent);
    virtual ~TControl();
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    // Places the control on its parent. The form also moves and sizes its window.
    virtual void SetBounds(int left, int top, int width, int height);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // Asks the form to repaint.
    void Invalidate();

    std::int32_t Tag = 0;

    // Paints this control, then its children, with this control's top-left at x, y.
    void PaintTree(Canvas& canvas, int x, int y);
    // The deepest control under x, y (relative to this control), or null.
    TControl* ControlAt(int x, int y, int& localX, int& localY);

    // Mouse input, in this control's coordinates; a control that took the press gets the moves and
    // the release wherever the pointer goes. Called by the form on the window's thread; may allocate.
    virtual void MouseDown(MouseButton, int /*x*/, int /*y*/, bool /*doubleClick*/) {}
    virtual void MouseUp(MouseButton, int /*x*/, int /*y*/) {}
    virtual void MouseMove(int /*x*/, int /*y*/, bool /*leftHeld*/) {}

protected:
    // Draws this control with its top-left at x, y. Called by the form while it paints, on the
    // window's thread; may allocate.
    virtual void Paint(Canvas&, int /*x*/, int /*y*/) {}
    // The form this control lives on, or null. Any time on the window's thread; no allocation.
    virtual TForm* Form();
    TControl* Parent() const { return parent_; }

private:
    TControl* parent_;
    std::vector<TControl*> children_;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// A panel that paints one image of an image list and hosts bitmap controls.
class TDIBImageContainer : public TControl {
public:
    using TControl::TControl;
    enum class TileMethod { Center };

    // Takes the parent's whole client area.
    void AlignClient();
    void SetImage(const TDIBImageList* list, int index) {
        images_ = list;
        index_ = index;
        Invalidate();
    }
    TileMethod Tiling = TileMethod::Center;

protected:
    void Paint(Canvas& canvas, int x, int y) override;

private:
    const TDIBImageList* images_ = nullptr;
    int index_ = 0;
};

// A two-state button drawn from one image that holds NumGlyphs frames side by side: frame 1 while
// Down or while the left button is held over it, frame 0 otherwise. A click (press and release on
// the button) raises OnClick, then flips Down when ToggleDown is on. Writing Down from code repaints
// and raises nothing.
class TDIBGlyphButton : public TControl {
public:
    using TControl::TControl;

    bool Down() const { return down_; }
    void SetDown(bool down);
    void SetGlyph(const TDIBImageList* list, int index) {
        images_ = list;
        index_ = index;
        Invalidate();
    }
    int NumGlyphs = 2;
    bool ToggleDown = false;
    // Raised with the button as sender.
    Event<TControl*> OnClick;

    void MouseDown(MouseButton button, int x, int y, bool doubleClick) override;
    void MouseUp(MouseButton button, int x, int y) override;
    void MouseMove(int x, int y, bool leftHeld) override;

protected:
    void Paint(Canvas& canvas, int x, int y) override;

private:
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < Width() && y < Height(); }
    void SetPressedLook(bool pressed);

    const TDIBImageList* images_ = nullptr;
    int index_ = 0;
    bool down_ = false;
    bool tracking_ = false;
    bool pressedLook_ = false;
};

// A window timer: raises OnTimer every Interval ms while Enabled, through the window's own thread.
class TDIBTimer {
public:
    explicit TDIBTimer(TForm& form);
    ~TDIBTimer();
    TDIBTimer(const TDIBTimer&) = delete;
    TDIBTimer& operator=(const TDIBTimer&) = delete;

    int Interval = 1000;
    bool Enabled() const { return enabled_; }
    // Stays off, silently, when the window system refuses the timer.
    void SetEnabled(bool enabled);
    Event<TDIBTimer*> OnTimer;

private:
    friend class TForm;
    TForm& form_;
    int id_;
    bool enabled_ = false;
};

// A borderless window inside the host's window, with handlers by message number. Its controls are
// laid out in units of pixelScale × pixelScale pixels (1, or 2 for screens of high density, with
// images drawn at that size); the window and its client size are in pixels.
class TForm : public TControl {
public:
    using MessageHandler = std::function<std::intptr_t(std::uintptr_t first, std::uintptr_t second)>;

    TForm(int clientWidth, int clientHeight, int pixelScale = 1);
    ~TForm() override;

    // Makes the native window inside parent; false when the window system refuses.
    bool CreateParented(void* parent);
    int PixelScale() const { return backBuffer_.PixelScale(); }
    int ClientWidth() const { return Width() * PixelScale(); }
    int ClientHeight() const { return Height() * PixelScale(); }
    void SetBounds(int left, int top, int width, int height) override;
    void Show();
    void PostMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second);
    void PumpEvents();
    void SetMessageHandler(std::uint32_t message, MessageHandler handler) { handlers_[message] = std::move(handler); }
    std::uint32_t Color = 0xFF000000;

    // Asks the window system for a paint.
    void RequestPaint();

protected:
    // The window system's erase-background request; answers whether the background was erased. The form
    // paints its whole client area from a back buffer, Color first, so by default nothing is erased
    // here. The window's thread; no allocation.
    virtual bool EraseBackground() { return false; }
    TForm* Form() override { return this; }

private:
    // What the window system delivers, handed to the form's controls, timers and message handlers.
    class WindowEvents final : public NativeWindowEvents {
    public:
        explicit WindowEvents(TForm& form) : form_(form) {}
        void onPaint() override;
        void onMouseDown(MouseButton button, int pixelX, int pixelY, bool doubleClick) override;
        void onMouseUp(MouseButton button, int pixelX, int pixelY) override;
        void onMouseMove(int pixelX, int pixelY, bool leftHeld) override;
        std::intptr_t onMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) override;
        bool onEraseBackground() override { return form_.EraseBackground(); }
        void onTimer(int timerId) override;

    private:
        TForm& form_;
    };

    // The unit a pixel of the window lies in.
    int UnitOf(int pixel) const;

    friend class TDIBTimer;
    int RegisterTimer(TDIBTimer* timer);
    void UnregisterTimer(int id);
    bool StartTimer(int id, int intervalMs);
    void StopTimer(int id);

    WindowEvents events_{*this};
    std::unique_ptr<NativeWindow> native_;
    Canvas backBuffer_;
    std::map<std::uint32_t, MessageHandler> handlers_;
    std::map<int, TDIBTimer*> timers_;
    int nextTimerId_ = 1;
    TControl* captured_ = nullptr;
    int captureX_ = 0;
    int captureY_ = 0;

    friend class TControl;
    void Forget(TControl* control) {
        if (captured_ == control) captured_ = nullptr;
    }
};

}  // namespace vst2fw::ui
