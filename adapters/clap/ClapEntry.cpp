// SPDX-License-Identifier: MIT
// The library's entry, `clap_entry`, and its factory of one plug-in.
#include <clap/entry.h>
#include <clap/plugin-factory.h>

#include <cstring>

#include "EffectFacts.h"
#include "TavrinClap.h"

namespace adapter::clap {

namespace {
const char* kFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_UTILITY, CLAP_PLUGIN_FEATURE_STEREO,
                           nullptr};
}  // namespace

// The id names the plug-in in hosts' saved sessions: it never changes.
const clap_plugin_descriptor_t kDescriptor = {
    CLAP_VERSION_INIT,
    "org.tavrin-audio.tavrin",
    "Tavrin",
    "tavrin-audio.org",
    "",
    "",
    "",
    facts::kVersion,
    "Folds a stereo pair to mono while Mono Pressed is on, and passes it through otherwise",
    kFeatures,
};

namespace {

std::uint32_t CLAP_ABI pluginCount(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* CLAP_ABI pluginDescriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}

const clap_plugin_t* CLAP_ABI createPluginOf(const clap_plugin_factory_t*, const clap_host_t* host,
                                             const char* pluginId) {
    if (pluginId == nullptr || std::strcmp(pluginId, kDescriptor.id) != 0) return nullptr;
    return createPlugin(host);
}

const clap_plugin_factory_t kFactory = {pluginCount, pluginDescriptor, createPluginOf};

// The library keeps nothing between init and deinit: each instance holds all it needs.
bool CLAP_ABI entryInit(const char*) { return true; }
void CLAP_ABI entryDeinit() {}

const void* CLAP_ABI entryFactory(const char* factoryId) {
    if (factoryId == nullptr || std::strcmp(factoryId, CLAP_PLUGIN_FACTORY_ID) != 0) return nullptr;
    return &kFactory;
}

}  // namespace
}  // namespace adapter::clap

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    adapter::clap::entryInit,
    adapter::clap::entryDeinit,
    adapter::clap::entryFactory,
};
