// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Plugin.h"

namespace host {

int runInfo(const std::string& path, bool asJson);

struct RenderOptions {
    std::string plugin, input, output;  // "-": standard input, standard output
    std::vector<Setting> settings;
    std::int32_t blockFrames = 512;
    bool accumulate = false;
    bool keepTruncated = false;  // render what an input that stops short holds, instead of refusing it
    std::int64_t tailFrames = 0;
    std::int64_t skipFrames = 0;
};
int runRender(const RenderOptions& options);

struct GuiOptions {
    std::string plugin;
    std::vector<Setting> settings;
    std::string screenshot;
    std::vector<std::pair<int, int>> clicks;
};
int runGui(const GuiOptions& options);

}  // namespace host
