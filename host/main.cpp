// vst2-host: loads a Linux VST 2 plug-in and shows what it does, through its entry point and its
// effect record only.
//   vst2-host info   [PLUGIN] [--json]
//   vst2-host render PLUGIN IN OUT [--set INDEX=VALUE ...] [--block N] [--accumulate] [--tail N] [--skip N]
//   vst2-host gui    [PLUGIN] [--set INDEX=VALUE ...] [--screenshot FILE.png] [--clicks X,Y ...]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Commands.h"
#include "Plugin.h"
#include "Version.h"

namespace {

constexpr const char* kUsage =
    "usage: vst2-host info   [PLUGIN] [--json]\n"
    "       vst2-host render PLUGIN IN OUT [--set INDEX=VALUE ...] [--block N] [--accumulate] [--tail N] [--skip N]\n"
    "       vst2-host gui    [PLUGIN] [--set INDEX=VALUE ...] [--screenshot FILE.png] [--clicks X,Y ...]\n"
    "       vst2-host --version\n"
    "PLUGIN defaults to the Tavrin plug-in of this build.\n";

long number(const std::string& option, const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0) throw host::HostError(option + " wants a whole number, not '" + text + "'");
    return value;
}

struct Arguments {
    std::vector<std::string> positional;
    std::vector<std::string> settings;
    std::vector<std::pair<int, int>> clicks;
    std::string screenshot;
    bool json = false;
    bool accumulate = false;
    long block = 512;
    long tail = 0;
    long skip = 0;
};

Arguments parse(int argc, char** argv) {
    Arguments a;
    auto value = [&](int& i) -> const char* {
        if (i + 1 >= argc) throw host::HostError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json") a.json = true;
        else if (arg == "--accumulate") a.accumulate = true;
        else if (arg == "--set") a.settings.emplace_back(value(i));
        else if (arg == "--block") a.block = number(arg, value(i));
        else if (arg == "--tail") a.tail = number(arg, value(i));
        else if (arg == "--skip") a.skip = number(arg, value(i));
        else if (arg == "--screenshot") a.screenshot = value(i);
        else if (arg == "--clicks") {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                const std::string point = argv[++i];
                const auto comma = point.find(',');
                if (comma == std::string::npos) throw host::HostError("--clicks wants X,Y, not '" + point + "'");
                a.clicks.emplace_back(static_cast<int>(number("--clicks", point.substr(0, comma).c_str())),
                                      static_cast<int>(number("--clicks", point.substr(comma + 1).c_str())));
            }
        } else if (arg.rfind("--", 0) == 0) throw host::HostError("unknown option " + arg);
        else a.positional.push_back(arg);
    }
    if (a.block <= 0 || a.block > (1 << 20)) throw host::HostError("--block must be between 1 and 1048576 frames");
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 64 : 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vst2-host %s\n", TAVRIN_VERSION);
        return 0;
    }
    const std::string command = argv[1];
    try {
        Arguments a = parse(argc, argv);
        if (command == "info") {
            if (a.positional.size() > 1) throw host::HostError("info takes one plug-in");
            return host::runInfo(a.positional.empty() ? host::defaultPluginPath() : a.positional[0], a.json);
        }
        if (command == "render") {
            if (a.positional.size() != 3) throw host::HostError("render takes PLUGIN IN OUT");
            host::RenderOptions o{a.positional[0], a.positional[1], a.positional[2], a.settings, static_cast<int>(a.block),
                                  a.accumulate, a.tail, a.skip};
            return host::runRender(o);
        }
        if (command == "gui") {
            if (a.positional.size() > 1) throw host::HostError("gui takes one plug-in");
            host::GuiOptions o{a.positional.empty() ? host::defaultPluginPath() : a.positional[0], a.settings, a.screenshot, a.clicks};
            return host::runGui(o);
        }
        throw host::HostError("unknown command '" + command + "' (vst2-host --help lists them)", 64);
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "vst2-host: %s\n", e.what());
        return e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vst2-host: %s\n", e.what());
        return 1;
    }
}
