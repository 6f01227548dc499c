// SPDX-License-Identifier: MIT
// The LV2 UI under a real X server, as a host on suil embeds it: the UI library found through lilv and
// opened with dlopen, lv2ui_descriptor, and the features hosts give (a parent window, resize, a URID
// map, options with a scale factor, the idle interface); idle calls every 20 ms, real clicks through
// XTest, and the pixels read back and compared with the artwork.
#include "EditorPixels.h"
#include "HostWindow.h"
#include "Lv2World.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

using namespace lv2test;
using testhost::HostWindow;

namespace {

constexpr int kTopWidth = 300;
constexpr int kTopHeight = 100;
constexpr auto kIdleInterval = std::chrono::milliseconds(20);
constexpr auto kNoDoubleClick = std::chrono::milliseconds(600);

// What the UI asked of the host through its write function.
struct PortWrite {
    std::uint32_t port;
    std::uint32_t bytes;
    std::uint32_t format;
    float value;
    bool operator==(const PortWrite& other) const {
        return port == other.port && bytes == other.bytes && format == other.format && value == other.value;
    }
};

std::ostream& operator<<(std::ostream& out, const PortWrite& write) {
    return out << "{port " << write.port << ", " << write.bytes << " bytes, format " << write.format << ", "
               << write.value << "}";
}

// The host's side: its features, and what the UI told it.
class UiHost {
public:
    // scaleFactor: the ui:scaleFactor option offered, or none.
    UiHost(void* parent, std::optional<float> scaleFactor, bool offerParent = true) {
        if (scaleFactor) scale_ = *scaleFactor;
        floatType_ = map(this, LV2_ATOM__Float);
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, map(this, LV2_UI__scaleFactor), sizeof(float), floatType_, &scale_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        parentFeature_ = {LV2_UI__parent, parent};
        if (offerParent) features_.push_back(&parentFeature_);
        features_.push_back(&resizeFeature_);
        features_.push_back(&mapFeature_);
        if (scaleFactor) features_.push_back(&optionsFeature_);
        features_.push_back(&idleFeature_);
        features_.push_back(nullptr);
    }
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    const LV2_Feature* const* features() const { return features_.data(); }
    static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t bytes, std::uint32_t format,
                      const void* buffer) {
        float value = 0.0f;
        if (bytes == sizeof value) std::memcpy(&value, buffer, sizeof value);
        static_cast<UiHost*>(controller)->writes.push_back({port, bytes, format, value});
    }

    std::vector<PortWrite> writes;
    int resizedWidth = 0;
    int resizedHeight = 0;

private:
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& uris = static_cast<UiHost*>(handle)->uris_;
        for (std::size_t i = 0; i < uris.size(); ++i)
            if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
        uris.emplace_back(uri);
        return static_cast<LV2_URID>(uris.size());
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height) {
        static_cast<UiHost*>(handle)->resizedWidth = width;
        static_cast<UiHost*>(handle)->resizedHeight = height;
        return 0;
    }

    std::vector<std::string> uris_;
    float scale_ = 1.0f;
    LV2_URID floatType_;
    LV2_URID_Map map_{this, &UiHost::map};
    LV2UI_Resize resize_{this, &UiHost::resize};
    LV2_Options_Option options_[2];
    LV2_Feature parentFeature_{};
    LV2_Feature resizeFeature_{LV2_UI__resize, &resize_};
    LV2_Feature mapFeature_{LV2_URID__map, &map_};
    LV2_Feature optionsFeature_{LV2_OPTIONS__options, options_};
    LV2_Feature idleFeature_{LV2_UI__idleInterface, nullptr};
    std::vector<const LV2_Feature*> features_;
};

class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        const LilvUI* ui = world.ui();
        ASSERT_NE(ui, nullptr) << "no bundle on LV2_PATH=" << World::searchPath() << " describes " << kUiUri;
        const std::string binary = World::path(lilv_ui_get_binary_uri(ui));
        library = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr) << binary << " exports no lv2ui_descriptor";
        for (std::uint32_t i = 0; (descriptor = entry(i)) != nullptr; ++i)
            if (std::strcmp(descriptor->URI, kUiUri) == 0) break;
        ASSERT_NE(descriptor, nullptr) << binary << " holds no " << kUiUri;
        idleInterface = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idleInterface, nullptr);
        ASSERT_NE(window.handle(), nullptr) << window.error();
    }
    void TearDown() override {
        close();
        if (library != nullptr) dlclose(library);
    }

    bool instantiate(UiHost& host) {
        widget = nullptr;
        handle = descriptor->instantiate(descriptor, kPluginUri, "", &UiHost::write, &host, &widget, host.features());
        return handle != nullptr;
    }
    void close() {
        if (handle != nullptr) descriptor->cleanup(handle);
        handle = nullptr;
    }
    void idle(std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            EXPECT_EQ(idleInterface->idle(handle), 0);
            std::this_thread::sleep_for(kIdleInterval);
        }
    }
    void portEvent(float value) { descriptor->port_event(handle, kMonoPressed, sizeof value, 0, &value); }

    // Whether the host's window shows the editor at the scale, with the button up or down.
    ::testing::AssertionResult shows(int scale, bool down) {
        return artwork::showsEditor(window.pixels(scale * artwork::kPanelWidth, scale * artwork::kPanelHeight), down,
                                    scale);
    }

    World world;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
    HostWindow window{kTopWidth, kTopHeight};
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
};

struct ScaleCase {
    const char* name;
    float scaleFactor;
    int pixelScale;
};

void PrintTo(const ScaleCase& c, std::ostream* out) { *out << c.name; }

class Lv2UiAtScale : public Lv2Ui, public ::testing::WithParamInterface<ScaleCase> {};

}  // namespace

// The editor inside the host's window at the scale the host asks for: its size told through
// ui:resize, its pixels the artwork of that size, a click on the button written to the control port
// as the switch's new value, and a value the host sends moving the button without being written back.
TEST_P(Lv2UiAtScale, EmbedsPaintsClicksAndFollowsTheHost) {
    const int scale = GetParam().pixelScale;
    UiHost host(window.handle(), GetParam().scaleFactor);
    ASSERT_TRUE(instantiate(host));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(window.children(), std::vector<void*>{widget}) << "the widget is a window inside the parent";
    const testhost::EmbeddedWindow embedded = window.editor();
    ASSERT_EQ(embedded.handle, widget);
    EXPECT_EQ((std::vector<int>{embedded.x, embedded.y, embedded.width, embedded.height, embedded.shown}),
              (std::vector<int>{0, 0, scale * artwork::kPanelWidth, scale * artwork::kPanelHeight, true}));
    EXPECT_EQ((std::vector<int>{host.resizedWidth, host.resizedHeight}),
              (std::vector<int>{scale * artwork::kPanelWidth, scale * artwork::kPanelHeight}));

    idle(std::chrono::milliseconds(150));
    EXPECT_TRUE(shows(scale, true)) << "a fresh instance opens with its button down";

    const int buttonX = scale * (artwork::kMonoButtonLeft + artwork::kMonoButtonWidth / 2);
    const int buttonY = scale * (artwork::kMonoButtonTop + artwork::kMonoButtonHeight / 2);
    window.click(buttonX, buttonY);
    idle(std::chrono::milliseconds(200));
    EXPECT_EQ(host.writes, (std::vector<PortWrite>{{kMonoPressed, sizeof(float), 0, 0.0f}}));
    EXPECT_TRUE(shows(scale, false));

    std::this_thread::sleep_for(kNoDoubleClick);
    window.click(buttonX, buttonY);
    idle(std::chrono::milliseconds(200));
    EXPECT_EQ(host.writes,
              (std::vector<PortWrite>{{kMonoPressed, sizeof(float), 0, 0.0f}, {kMonoPressed, sizeof(float), 0, 1.0f}}));
    EXPECT_TRUE(shows(scale, true));

    portEvent(0.0f);
    idle(std::chrono::milliseconds(100));
    EXPECT_TRUE(shows(scale, false)) << "the host's value moves the button";
    portEvent(0.75f);
    idle(std::chrono::milliseconds(100));
    EXPECT_TRUE(shows(scale, true)) << "a toggled port is on above 0";
    EXPECT_EQ(host.writes.size(), 2u) << "what the host sent is not written back";

    close();
    EXPECT_EQ(window.children(), std::vector<void*>{}) << "cleanup takes the UI's window away";
}

INSTANTIATE_TEST_SUITE_P(ScaleFactors, Lv2UiAtScale,
                         ::testing::Values(ScaleCase{"One", 1.0f, 1}, ScaleCase{"Two", 2.0f, 2}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return info.param.name; });

// From a scale factor of 1.5 on, the editor is twice the size; without the option, its own size.
TEST_F(Lv2Ui, SizeFollowsTheScaleFactorOffered) {
    const struct {
        std::optional<float> scaleFactor;
        int pixelScale;
    } cases[] = {{std::nullopt, 1}, {1.0f, 1}, {1.49f, 1}, {1.5f, 2}, {3.0f, 2}};
    for (const auto& c : cases) {
        UiHost host(window.handle(), c.scaleFactor);
        ASSERT_TRUE(instantiate(host));
        EXPECT_EQ((std::vector<int>{host.resizedWidth, host.resizedHeight}),
                  (std::vector<int>{c.pixelScale * artwork::kPanelWidth, c.pixelScale * artwork::kPanelHeight}))
            << c.scaleFactor.value_or(0.0f);
        close();
    }
}

// A host that gives no parent window gets no UI, and no crash.
TEST_F(Lv2Ui, RefusesWithoutAParentWindow) {
    UiHost host(window.handle(), std::nullopt, false);
    EXPECT_FALSE(instantiate(host));
    EXPECT_EQ(window.children(), std::vector<void*>{});
}
