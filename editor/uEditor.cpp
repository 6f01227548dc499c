// SPDX-License-Identifier: MIT
#include "uEditor.h"

#include "DVstTemplate.h"

namespace {

#include "artwork/TavrinArtwork.inc"
#include "artwork/TavrinArtwork2x.inc"

// These are positions in DIBImageList1, fixed by the order in which the constructor adds images.
constexpr int kBackgroundImageIndex = 0;
constexpr int kMonoButtonImageIndex = 5;
constexpr std::uint32_t kBlack = 0xFF000000u;

// The bytes of one embedded image, with their count taken by sizeof from the included array.
struct StoredImage {
    const unsigned char* data;
    std::size_t size;
};
struct Artwork {
    StoredImage background;
    StoredImage monoButton;
};
// The images drawn for each pixel scale.
Artwork artworkAt(int pixelScale) {
    // Every scale other than 2 gets the single-size artwork.
    if (pixelScale == 2)
        return {{kBackgroundImage2x, sizeof kBackgroundImage2x}, {kMonoButtonImage2x, sizeof kMonoButtonImage2x}};
    return {{kBackgroundImage, sizeof kBackgroundImage}, {kMonoButtonImage, sizeof kMonoButtonImage}};
}

}  // namespace

std::unique_ptr<vst2fw::ui::TForm> TPluginEditorWindow::Create(void* parent, int pixelScale) {
    auto window = std::make_unique<TPluginEditorWindow>(pixelScale);
    // When the window system refuses, the unique_ptr destroys the window on return.
    if (!window->CreateParented(parent)) return nullptr;
    return window;
}

// The client area is the panel's size: bg's image covers all of it.
TPluginEditorWindow::TPluginEditorWindow(int pixelScale) : TForm(kPanelWidth, kPanelHeight, pixelScale) {
    Color = kBlack;
    const Artwork artwork = artworkAt(pixelScale);
    // Images 1 to 4 belong to controls this window does not show; their places stay empty.
    DIBImageList1.Add(vst2fw::ui::TDIBImage::fromStored(artwork.background.data, artwork.background.size));
    // Placeholders fill indexes 1 to 4 so that the mono image is added at kMonoButtonImageIndex.
    for (int unused = 1; unused < kMonoButtonImageIndex; ++unused) DIBImageList1.Add({});
    DIBImageList1.Add(vst2fw::ui::TDIBImage::fromStored(artwork.monoButton.data, artwork.monoButton.size));

    bg.AlignClient();
    bg.SetImage(&DIBImageList1, kBackgroundImageIndex);
    MonoButton.SetBounds(kMonoButtonLeft, kMonoButtonTop, kMonoButtonWidth, kMonoButtonHeight);
    MonoButton.SetGlyph(&DIBImageList1, kMonoButtonImageIndex);
    MonoButton.NumGlyphs = 2;
    MonoButton.ToggleDown = true;
    // SimpleButtonClick reads this Tag to find the button's component, and the component's
    // constructor later writes the same index.
    MonoButton.Tag = tavrin::kMonoParameter;
    MonoButton.OnClick.attach<TPluginEditorWindow, &TPluginEditorWindow::SimpleButtonClick>(this);
    updater.Interval = kUpdateIntervalMs;
    updater.OnTimer.attach<TPluginEditorWindow, &TPluginEditorWindow::UpdaterTimer>(this);

    // The handshake message carries the plug-in's address in its first argument. Components,
    // parameter following and the timer all start only once it arrives.
    SetMessageHandler(vst2fw::kEditorOpenMessage,
                      [this](std::uintptr_t first, std::uintptr_t second) { return OpenHandshake(first, second); });
}

// Builds one component for each parameter row that names a button, in the slot at the row's index.
// Rows without a control leave their slot empty. It then stores the plug-in, brings every control
// in line once and starts the timer. The answer is always 0.
std::intptr_t TPluginEditorWindow::OpenHandshake(std::uintptr_t plugin, std::uintptr_t) {
    for (const tavrin::ParameterFacts& row : tavrin::kParameters) {
        vst2fw::ui::TDIBGlyphButton* button = ButtonOf(row.control);
        if (button != nullptr)
            components_[static_cast<std::size_t>(row.index)] =
                std::make_unique<QTBbuttonPComponent>(row.index, 0, button);
    }
    plugin_ = reinterpret_cast<vst2fw::AudioEffect*>(plugin);
    FollowParameters();
    updater.SetEnabled(true);
    return 0;
}

vst2fw::ui::TDIBGlyphButton* TPluginEditorWindow::ButtonOf(tavrin::ParameterControl control) {
    switch (control) {
        case tavrin::ParameterControl::MonoButton: return &MonoButton;
        case tavrin::ParameterControl::None: return nullptr;
    }
    // Covers values outside the enumeration.
    return nullptr;
}

void TPluginEditorWindow::FollowParameters() {
    // Before the handshake there is no plug-in to read, so nothing is refreshed.
    if (plugin_ == nullptr) return;
    for (auto& component : components_) {
        if (component == nullptr) continue;
        component->SetValue(plugin_->getParameter(component->ParameterIndex()));
        component->UpdateControl();
    }
}

void TPluginEditorWindow::UpdaterTimer(vst2fw::ui::TDIBTimer*) {
    updating_ = true;
    FollowParameters();
    updating_ = false;
}

// Flips the editor's copy of the value and hands it to the plug-in, which sets it and tells the
// host. For example, a stored 0.0 becomes 1.0 and is sent as setParameterAutomated(0, 1.0f). The
// button's Down state is not written here; the next timer tick writes it only if it differs.
void TPluginEditorWindow::SimpleButtonClick(vst2fw::ui::TControl* Sender) {
    if (updating_) return;
    auto* button = dynamic_cast<vst2fw::ui::TDIBGlyphButton*>(Sender);
    if (button == nullptr) return;
    const std::int32_t index = button->Tag;
    // A click before the open handshake finds no component and no plug-in, and is ignored.
    if (index < 0 || index >= static_cast<std::int32_t>(components_.size()) || plugin_ == nullptr) return;
    // Slots hold the base type, so only a button component can be toggled.
    auto* component = dynamic_cast<QTBbuttonPComponent*>(components_[static_cast<std::size_t>(index)].get());
    if (component == nullptr) return;
    component->Toggle();
    plugin_->setParameterAutomated(index, component->GetValue());
}
