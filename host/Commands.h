#pragma once

#include <string>
#include <vector>

namespace host {

int runInfo(const std::string& path, bool asJson);

struct RenderOptions {
    std::string plugin, input, output;
    std::vector<std::string> settings;
    int blockFrames = 512;
    bool accumulate = false;
    long tailFrames = 0;
    long skipFrames = 0;
};
int runRender(const RenderOptions& options);

struct GuiOptions {
    std::string plugin;
    std::vector<std::string> settings;
    std::string screenshot;
    std::vector<std::pair<int, int>> clicks;
};
int runGui(const GuiOptions& options);

}  // namespace host
