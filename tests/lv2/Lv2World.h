// SPDX-License-Identifier: MIT
// The LV2 world as a host on lilv loads it: every bundle on LV2_PATH, which is the build tree's lv2/
// folder unless the environment sets it (as the release checks do, for a bundle unpacked from a
// package). The URIs and port indices are restated here, not taken from the edition: saved sessions
// name them, so a change must fail these tests.
#pragma once

#include <lilv/lilv.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace lv2test {

inline constexpr char kPluginUri[] = "https://tavrin-audio.org/lv2/tavrin";
inline constexpr char kUiUri[] = "https://tavrin-audio.org/lv2/tavrin#ui";

enum Port : std::uint32_t { kInLeft, kInRight, kOutLeft, kOutRight, kMonoPressed, kLatency, kPortCount };

class World {
public:
    World() {
        setenv("LV2_PATH", TAVRIN_LV2_PATH, 0);
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, kPluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        if (plugin_ != nullptr) uis_ = lilv_plugin_get_uis(plugin_);
    }
    ~World() {
        if (uis_ != nullptr) lilv_uis_free(uis_);
        lilv_world_free(world_);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    LilvWorld* get() const { return world_; }
    // Tavrin's plug-in, or null when no bundle on LV2_PATH describes it.
    const LilvPlugin* plugin() const { return plugin_; }
    static std::string searchPath() { return std::getenv("LV2_PATH"); }

    // A node of the world's that frees itself.
    class Node {
    public:
        Node(LilvNode* node) : node_(node) {}
        ~Node() { lilv_node_free(node_); }
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        operator const LilvNode*() const { return node_; }

    private:
        LilvNode* node_;
    };
    Node uri(const char* text) const { return Node(lilv_new_uri(world_, text)); }

    // Tavrin's UI, or null.
    const LilvUI* ui() const { return uis_ != nullptr ? lilv_uis_get_by_uri(uis_, uri(kUiUri)) : nullptr; }

    // A file URI of the bundle as a path.
    static std::string path(const LilvNode* fileUri) {
        char* parsed = lilv_file_uri_parse(lilv_node_as_uri(fileUri), nullptr);
        const std::string text = parsed != nullptr ? parsed : "";
        lilv_free(parsed);
        return text;
    }

private:
    LilvWorld* world_;
    const LilvPlugin* plugin_;
    LilvUIs* uis_ = nullptr;
};

}  // namespace lv2test
