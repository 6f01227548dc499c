// SPDX-License-Identifier: MIT
// The LV2 UI: the effect's own editor inside the host's window. The UI keeps an instance of the
// effect of its own, just for the editor, so that it works where the host runs it in another process
// than the plug-in: a click reaches the host as a write of the control port, and a value the host
// sends is set on that instance, whose editor follows its parameter.
//
// Hosts take the UI's widget to be a window of the UI's own, and the editor's window is not visible
// through the effect's C interface: the UI makes a window of its own inside the host's, on an X
// connection of its own, and opens the editor inside that.
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "EffectInstance.h"
#include "Lv2Edition.h"

namespace {

using namespace lv2edition;

// From this scale factor on, the editor draws at twice its size.
constexpr float kTwiceFromScale = 1.5f;
// X resource ids fit 29 bits; anything larger in the parent feature is no window.
constexpr std::uintptr_t kResourceIdMask = 0x1FFFFFFF;

// What the host offers, of what the UI uses.
struct Offered {
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2_Options_Option* options = nullptr;

    explicit Offered(const LV2_Feature* const* features) {
        for (; features != nullptr && *features != nullptr; ++features) {
            const LV2_Feature& feature = **features;
            if (feature.URI == nullptr) continue;
            if (std::strcmp(feature.URI, LV2_UI__parent) == 0) parent = feature.data;
            if (std::strcmp(feature.URI, LV2_UI__resize) == 0) resize = static_cast<const LV2UI_Resize*>(feature.data);
            if (std::strcmp(feature.URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(feature.data);
            if (std::strcmp(feature.URI, LV2_OPTIONS__options) == 0)
                options = static_cast<const LV2_Options_Option*>(feature.data);
        }
    }

    // The editor's pixels to a unit of its layout: 2 where the host's scale factor asks for it.
    std::int32_t editorPixelScale() const {
        if (map == nullptr || map->map == nullptr || options == nullptr) return 1;
        const LV2_URID scaleFactor = map->map(map->handle, LV2_UI__scaleFactor);
        const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
        for (const LV2_Options_Option* option = options; option->key != 0 || option->value != nullptr; ++option) {
            if (option->key != scaleFactor || option->type != floatType || option->size != sizeof(float) ||
                option->value == nullptr)
                continue;
            float scale;
            std::memcpy(&scale, option->value, sizeof scale);
            return scale >= kTwiceFromScale ? 2 : 1;
        }
        return 1;
    }
};

class Ui {
public:
    Ui(LV2UI_Write_Function write, LV2UI_Controller controller) : write_(write), controller_(controller) {}

    ~Ui() {
        effect_.reset();  // the editor's window goes first, then the one that held it
        if (connection_ == nullptr) return;
        if (window_ != 0) xcb_destroy_window(connection_, window_);
        xcb_disconnect(connection_);
    }

    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    // The window the editor lives in, or 0 when it could not be opened.
    xcb_window_t open(const Offered& offered) {
        const auto parentId = reinterpret_cast<std::uintptr_t>(offered.parent);
        if (parentId == 0 || (parentId & ~kResourceIdMask) != 0) return 0;
        effect_ = adapter::EffectInstance::create(offered.editorPixelScale(), &Ui::edited, this);
        if (effect_ == nullptr) return 0;

        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_) != 0) return 0;
        window_ = xcb_generate_id(connection_);
        // Of the parent's depth and visual; never erased by the server, the editor paints it all. Made
        // before the editor's own connection asks about it, so the request waits for the server.
        const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE};
        if (!succeeded(xcb_create_window_checked(
                connection_, XCB_COPY_FROM_PARENT, window_, static_cast<xcb_window_t>(parentId), 0, 0, 1, 1, 0,
                XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP, values))) {
            window_ = 0;
            return 0;
        }
        int width = 0, height = 0;
        if (!effect_->openEditor(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_))) ||
            !effect_->editorSize(width, height))
            return 0;
        const std::uint32_t size[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
        xcb_configure_window(connection_, window_, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
        if (!succeeded(xcb_map_window_checked(connection_, window_))) return 0;
        if (offered.resize != nullptr && offered.resize->ui_resize != nullptr)
            offered.resize->ui_resize(offered.resize->handle, width, height);
        return window_;
    }

    void idle() {
        effect_->idleEditor();
        // The UI's connection asks for no events; what arrives is the error of a request on a window
        // the host has destroyed already.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) std::free(event);
    }

    void portEvent(std::uint32_t port, std::uint32_t bytes, std::uint32_t format, const void* buffer) {
        if (port != kMonoPressed || format != 0 || bytes != sizeof(float) || buffer == nullptr) return;
        float value;
        std::memcpy(&value, buffer, sizeof value);
        effect_->setParameter(kControlParameter, value > 0.0f ? 1.0f : 0.0f);
    }

private:
    bool succeeded(xcb_void_cookie_t request) {
        xcb_generic_error_t* error = xcb_request_check(connection_, request);
        std::free(error);
        return error == nullptr;
    }

    static void edited(void* context, std::int32_t index, float value) {
        const auto* self = static_cast<const Ui*>(context);
        if (index != kControlParameter || self->write_ == nullptr) return;
        self->write_(self->controller_, kMonoPressed, sizeof value, 0, &value);
    }

    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    std::unique_ptr<adapter::EffectInstance> effect_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
};

Ui& of(LV2UI_Handle handle) { return *static_cast<Ui*>(handle); }

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    try {
        auto ui = std::make_unique<Ui>(write, controller);
        const xcb_window_t window = ui->open(Offered(features));
        if (window == 0) return nullptr;
        if (widget != nullptr) *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(window));
        return ui.release();
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle handle) { delete &of(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t bytes, std::uint32_t format, const void* buffer) {
    of(handle).portEvent(port, bytes, format, buffer);
}

int idle(LV2UI_Handle handle) {
    of(handle).idle();
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};

const void* extensionData(const char* uri) {
    return uri != nullptr && std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdleInterface : nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
