// SPDX-License-Identifier: MIT
#include "Toolkit.h"

#include <algorithm>

namespace vst2fw::ui {

// Reads a 4-byte header (width then height, each little-endian), then needs exactly 4 bytes per
// pixel after it. A 3 × 2 image must arrive as 4 + 4 × 6 = 28 bytes; any other size, or a zero
// side, returns the empty image.
TDIBImage TDIBImage::fromStored(const unsigned char* data, std::size_t size) {
    TDIBImage image;
    if (data == nullptr || size < 4) return image;
    const int width = data[0] | (data[1] << 8);
    const int height = data[2] | (data[3] << 8);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    if (size != 4 + 4 * count || count == 0) return image;
    image.width = width;
    image.height = height;
    image.pixels.resize(count);
    const unsigned char* p = data + 4;
    // Rows are stored bottom first, so p runs forward through the block while row counts down from
    // height − 1 to 0.
    for (int row = height - 1; row >= 0; --row) {
        for (int x = 0; x < width; ++x, p += 4) {
            // Bytes B, G, R, A are assembled with p[0] lowest, giving 0xAARRGGBB.
            image.pixels[static_cast<std::size_t>(row) * width + x] =
                static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        }
    }
    return image;
}

const TDIBImage* TDIBImageList::Image(int index) const {
    // An empty stored image, such as one fromStored rejected, reads as no image.
    if (index < 0 || index >= Count() || images_[static_cast<std::size_t>(index)].empty()) return nullptr;
    return &images_[static_cast<std::size_t>(index)];
}

// The arguments arrive in units and are turned into pixels here, the source included, so the image
// is addressed in pixels. At scale 2, dstX 3 and width 10 become pixel 6 and 20 pixels.
void Canvas::Draw(const TDIBImage& image, int srcX, int srcY, int width, int height, int dstX, int dstY) {
    srcX *= scale_;
    srcY *= scale_;
    dstX *= scale_;
    dstY *= scale_;
    width *= scale_;
    height *= scale_;
    for (int y = 0; y < height; ++y) {
        const int sy = srcY + y;
        const int dy = dstY + y;
        // Clipping is per row and per pixel, against both the image and the canvas, so negative or
        // oversized rectangles just skip the parts outside.
        if (sy < 0 || sy >= image.height || dy < 0 || dy >= height_) continue;
        for (int x = 0; x < width; ++x) {
            const int sx = srcX + x;
            const int dx = dstX + x;
            if (sx < 0 || sx >= image.width || dx < 0 || dx >= width_) continue;
            // Forces alpha opaque and overwrites the pixel; nothing is blended.
            pixels_[static_cast<std::size_t>(dy) * width_ + dx] = image.pixel(sx, sy) | 0xFF000000u;
        }
    }
}

void Canvas::Fill(std::uint32_t colour) { std::fill(pixels_.begin(), pixels_.end(), colour); }

TControl::TControl(TControl* parent) : parent_(parent) {
    // The parent keeps a raw pointer; the destructor below takes it out again. Insertion order is
    // paint order.
    if (parent_ != nullptr) parent_->children_.push_back(this);
}

TControl::~TControl() {
    if (parent_ != nullptr) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        // Drops the form's mouse capture if it points here, so later moves and releases never
        // reach a destroyed control.
        if (TForm* form = parent_->Form()) form->Forget(this);
    }
}

// Walks up the parents until TForm's override answers itself; a tree with no form gives null, and
// Invalidate then does nothing.
TForm* TControl::Form() { return parent_ != nullptr ? parent_->Form() : nullptr; }

void TControl::SetBounds(int left, int top, int width, int height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Invalidate();
}

void TControl::Invalidate() {
    if (TForm* form = Form()) form->RequestPaint();
}

void TControl::PaintTree(Canvas& canvas, int x, int y) {
    Paint(canvas, x, y);
    // Children paint after their parent and in insertion order, so later ones cover earlier ones;
    // offsets accumulate down the tree.
    for (TControl* child : children_) child->PaintTree(canvas, x + child->left_, y + child->top_);
}

TControl* TControl::ControlAt(int x, int y, int& localX, int& localY) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return nullptr;
    // Searched last to first, so the child painted on top wins. A point outside this control
    // reaches no child. In a 100 × 50 parent with a child at 10, 10, the point 15, 12 reaches the
    // child as 5, 2.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        TControl* child = *it;
        if (TControl* hit = child->ControlAt(x - child->left_, y - child->top_, localX, localY)) return hit;
    }
    // The local coordinates are written only on a hit.
    localX = x;
    localY = y;
    return this;
}

void TDIBImageContainer::AlignClient() {
    if (TControl* parent = Parent()) SetBounds(0, 0, parent->Width(), parent->Height());
}

void TDIBImageContainer::Paint(Canvas& canvas, int x, int y) {
    const TDIBImage* image = images_ != nullptr ? images_->Image(index_) : nullptr;
    if (image == nullptr) return;
    // Image pixels become units before centring: a 160-pixel image at scale 2 is 80 units, and in
    // a 100-unit panel it starts 10 units in.
    const int imageWidth = image->width / canvas.PixelScale();
    const int imageHeight = image->height / canvas.PixelScale();
    canvas.Draw(*image, 0, 0, imageWidth, imageHeight, x + (Width() - imageWidth) / 2,
                y + (Height() - imageHeight) / 2);
}

void TDIBGlyphButton::SetDown(bool down) {
    // Repaints only on a change and raises nothing.
    if (down_ == down) return;
    down_ = down;
    Invalidate();
}

void TDIBGlyphButton::SetPressedLook(bool pressed) {
    if (pressedLook_ == pressed) return;
    pressedLook_ = pressed;
    Invalidate();
}

void TDIBGlyphButton::MouseDown(MouseButton button, int x, int y, bool doubleClick) {
    // The second press of a double click is a double click, which makes no click of its own.
    if (button != MouseButton::Left || doubleClick) return;
    tracking_ = true;
    // The pressed look follows the pointer from here until release.
    SetPressedLook(Inside(x, y));
}

void TDIBGlyphButton::MouseMove(int x, int y, bool leftHeld) {
    if (!tracking_) return;
    // Letting go of the left button outside a release clears the look while tracking goes on.
    SetPressedLook(leftHeld && Inside(x, y));
}

void TDIBGlyphButton::MouseUp(MouseButton button, int x, int y) {
    if (button != MouseButton::Left || !tracking_) return;
    tracking_ = false;
    SetPressedLook(false);
    if (!Inside(x, y)) return;
    // OnClick runs before Down flips, so a handler reads the state from before the click.
    OnClick(this);
    if (ToggleDown) SetDown(!down_);
}

void TDIBGlyphButton::Paint(Canvas& canvas, int x, int y) {
    const TDIBImage* image = images_ != nullptr ? images_->Image(index_) : nullptr;
    if (image == nullptr || NumGlyphs <= 0) return;
    // An 80-pixel image at scale 2 with NumGlyphs 2 gives 20-unit frames; frame 1 starts at source
    // unit 20, which Draw turns into pixel 40. NumGlyphs 1 always shows frame 0.
    const int frameWidth = image->width / canvas.PixelScale() / NumGlyphs;
    const int frame = (down_ || pressedLook_) && NumGlyphs > 1 ? 1 : 0;
    canvas.Draw(*image, frame * frameWidth, 0, frameWidth, image->height / canvas.PixelScale(), x, y);
}

// The form must outlive the timer: the destructor reaches it through form_.
TDIBTimer::TDIBTimer(TForm& form) : form_(form), id_(form.RegisterTimer(this)) {}

// Stopping, then unregistering, leaves onTimer no pointer to this timer.
TDIBTimer::~TDIBTimer() {
    SetEnabled(false);
    form_.UnregisterTimer(id_);
}

void TDIBTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    if (enabled) {
        // Stays false without a native window or with an Interval of zero or below, so enabling
        // before CreateParented has no effect.
        enabled_ = form_.StartTimer(id_, Interval);
    } else {
        form_.StopTimer(id_);
        enabled_ = false;
    }
}

TForm::TForm(int clientWidth, int clientHeight, int pixelScale)
    : TControl(nullptr), backBuffer_(clientWidth, clientHeight, pixelScale) {
    // Qualified so the back buffer just built is not replaced and no window is placed.
    TControl::SetBounds(0, 0, clientWidth, clientHeight);
}

// The native window goes first, while every member it calls back into still stands.
TForm::~TForm() { native_.reset(); }

bool TForm::CreateParented(void* parent) {
    native_ = NativeWindow::createChild(parent, ClientWidth(), ClientHeight(), events_);
    return native_ != nullptr;
}

void TForm::SetBounds(int left, int top, int width, int height) {
    TControl::SetBounds(left, top, width, height);
    const int scale = PixelScale();
    // The old buffer's contents are dropped; the Invalidate in TControl::SetBounds has already
    // asked for a full repaint. The window is placed in pixels.
    backBuffer_ = Canvas(width, height, scale);
    if (native_ != nullptr) native_->place(left * scale, top * scale, width * scale, height * scale);
}

int TForm::UnitOf(int pixel) const {
    const int scale = PixelScale();
    // Rounded down, also left of and above the window, where a release may happen.
    return pixel >= 0 ? pixel / scale : -((-pixel + scale - 1) / scale);
}

void TForm::Show() {
    if (native_ != nullptr) native_->show();
}

void TForm::PostMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) {
    if (native_ != nullptr) native_->postMessage(message, first, second);
}

void TForm::PumpEvents() {
    if (native_ != nullptr) native_->pumpEvents();
}

void TForm::RequestPaint() {
    if (native_ != nullptr) native_->invalidate();
}

int TForm::RegisterTimer(TDIBTimer* timer) {
    // Ids start at 1 and are never reused.
    const int id = nextTimerId_++;
    timers_[id] = timer;
    return id;
}

void TForm::UnregisterTimer(int id) { timers_.erase(id); }

bool TForm::StartTimer(int id, int intervalMs) { return native_ != nullptr && native_->setTimer(id, intervalMs); }

void TForm::StopTimer(int id) {
    if (native_ != nullptr) native_->killTimer(id);
}

void TForm::WindowEvents::onPaint() {
    if (form_.native_ == nullptr) return;
    // Every paint covers the whole buffer with Color, made opaque, before any control draws.
    form_.backBuffer_.Fill(form_.Color | 0xFF000000u);
    form_.PaintTree(form_.backBuffer_, 0, 0);
    form_.native_->blit(form_.backBuffer_.View());
}

void TForm::WindowEvents::onMouseDown(MouseButton button, int pixelX, int pixelY, bool doubleClick) {
    const int x = form_.UnitOf(pixelX);
    const int y = form_.UnitOf(pixelY);
    int localX = 0;
    int localY = 0;
    TControl* target = form_.ControlAt(x, y, localX, localY);
    if (target == nullptr) return;
    form_.captured_ = target;
    // Stores the target's origin in form units. A press at 30, 20 landing at 20, 15 inside the
    // target stores 10, 5, so a release at 50, 0 reaches it as 40, −5.
    form_.captureX_ = x - localX;
    form_.captureY_ = y - localY;
    target->MouseDown(button, localX, localY, doubleClick);
}

void TForm::WindowEvents::onMouseUp(MouseButton button, int pixelX, int pixelY) {
    TControl* target = form_.captured_;
    // Any button's release ends the capture; cleared before the call, so a release with no
    // captured control goes nowhere.
    form_.captured_ = nullptr;
    if (target != nullptr)
        target->MouseUp(button, form_.UnitOf(pixelX) - form_.captureX_, form_.UnitOf(pixelY) - form_.captureY_);
}

void TForm::WindowEvents::onMouseMove(int pixelX, int pixelY, bool leftHeld) {
    if (form_.captured_ != nullptr)
        form_.captured_->MouseMove(form_.UnitOf(pixelX) - form_.captureX_, form_.UnitOf(pixelY) - form_.captureY_,
                                   leftHeld);
}

std::intptr_t TForm::WindowEvents::onMessage(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) {
    auto it = form_.handlers_.find(message);
    // A message with no handler answers 0.
    return it != form_.handlers_.end() ? it->second(first, second) : 0;
}

void TForm::WindowEvents::onTimer(int timerId) {
    auto it = form_.timers_.find(timerId);
    // Ignores ids already unregistered and timers that are switched off.
    if (it != form_.timers_.end() && it->second->Enabled()) it->second->OnTimer(it->second);
}

}  // namespace vst2fw::ui
