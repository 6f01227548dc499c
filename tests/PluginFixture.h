// SPDX-License-Identifier: MIT
#pragma once

#include <gtest/gtest.h>

#include "HostHarness.h"

namespace testhost {

// Both libraries are loaded once on the first call and shared by every test in the process. Only
// headlessPluginPath() selects the headless one; any other path gets the library at pluginPath().
inline const PluginLibrary& sharedLibrary(const std::string& path) {
    static PluginLibrary xLibrary(pluginPath());
    static PluginLibrary headlessLibrary(headlessPluginPath());
    return path == headlessPluginPath() ? headlessLibrary : xLibrary;
}

// A fresh instance of the built plug-in, closed at the end of the test.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override {
        const PluginLibrary& library = sharedLibrary(pluginPath());
        ASSERT_NE(library.entry(), nullptr) << library.error();
        ASSERT_NE(host.load(library), nullptr);
        effect = host.effect;
    }
    // Both helpers call the effect's own function pointers directly, with index 0 as the default.
    float parameter(std::int32_t index = 0) { return effect->getParameter(effect, index); }
    void setParameter(float value, std::int32_t index = 0) { effect->setParameter(effect, index, value); }

    RecordingHost host;
    vst2::AEffect* effect = nullptr;
};

}  // namespace testhost
