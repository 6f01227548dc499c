// SPDX-License-Identifier: MIT
// vst2-host: loads a Linux VST 2 plug-in and shows what it does, through its entry point and its
// effect record only. The commands and their options are in kUsage below.
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Commands.h"
#include "Plugin.h"
#include "Supervisor.h"
#include "Version.h"

namespace {

// Printed on standard error when no command is given, and on standard output for --help or -h.
constexpr const char* kUsage =
    "usage: vst2-host info   [PLUGIN] [--json]\n"
    "       vst2-host render PLUGIN IN OUT [--set INDEX=VALUE ...] [--block N] [--accumulate] [--tail N] [--skip N]\n"
    "                        [--keep-truncated]\n"
    "       vst2-host gui    [PLUGIN] [--set INDEX=VALUE ...] [--screenshot FILE.png] [--clicks X,Y ...]\n"
    "       vst2-host --version\n"
    "PLUGIN defaults to the Tavrin plug-in of this build. IN and OUT may be - for standard input and output.\n"
    "--keep-truncated renders an input that stops before the length its header gives, instead of refusing it.\n";

// The range of each whole-number option; a value outside it is refused, never wrapped or cut.
struct WholeRange {
    // Names the option in both kinds of error message.
    const char* option;
    // Inclusive bounds; a value equal to either is accepted.
    long long least, most;
    // Written right after the upper bound in the out-of-range message, so it starts with a space
    // when not empty.
    const char* unit;
};
// 1 << 20 is 1048576 frames, so "--block 0" reads "--block: 0 is out of range (1 to 1048576
// frames)".
constexpr WholeRange kBlockRange{"--block", 1, 1 << 20, " frames"};
// 13.5 hours at 44.1 kHz: longer is a typing mistake, and sums of such counts stay far from overflow.
constexpr WholeRange kTailRange{"--tail", 0, std::numeric_limits<std::int32_t>::max(), " frames"};
constexpr WholeRange kSkipRange{"--skip", 0, std::numeric_limits<std::int32_t>::max(), " frames"};
// A negative index is turned away by setting before it gets here, with a message about indices.
constexpr WholeRange kIndexRange{"--set", 0, std::numeric_limits<std::int32_t>::max(), ""};
// X coordinates are 16-bit; the editor's size bounds them further once it is open.
constexpr WholeRange kClickRange{"--clicks", 0, std::numeric_limits<std::int16_t>::max(), " pixels"};

// Parses all of text as a signed decimal and checks it against range, throwing HostError
// otherwise; no sign '+', spaces or trailing characters are taken.
long long whole(const WholeRange& range, const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Checked before the range test, so "12x" is called not a whole number, and stop != end
    // catches the trailing "x".
    if (error == std::errc::invalid_argument || stop != end || text.empty())
        throw host::HostError(std::string(range.option) + " wants a whole number, not '" + text + "'");
    // A number too large for long long, such as twenty nines, is reported as out of range rather
    // than wrapped.
    if (error == std::errc::result_out_of_range || value < range.least || value > range.most)
        throw host::HostError(std::string(range.option) + ": " + text + " is out of range (" +
                              std::to_string(range.least) + " to " + std::to_string(range.most) + range.unit + ")");
    return value;
}

// INDEX=VALUE; a parameter's value is between 0 and 1, as the interface has it.
host::Setting setting(const std::string& text) {
    // The first '=' splits, so "3=0.5=1" leaves "0.5=1", which fails as not a number.
    const auto equals = text.find('=');
    if (equals == std::string::npos) throw host::HostError("--set wants INDEX=VALUE, not '" + text + "'");
    const std::string indexText = text.substr(0, equals);
    const std::string valueText = text.substr(equals + 1);
    if (!indexText.empty() && indexText[0] == '-')
        throw host::HostError("--set: parameter " + indexText + " out of range (an index is 0 or more)");
    const auto index = static_cast<std::int32_t>(whole(kIndexRange, indexText));
    float value = 0.0f;
    const char* end = valueText.data() + valueText.size();
    const auto [stop, error] = std::from_chars(valueText.data(), end, value);
    if (valueText.empty() || stop != end || error == std::errc::invalid_argument)
        throw host::HostError("--set: '" + valueText + "' is not a number");
    // Written negated so that a NaN, for which every comparison is false, is refused along with
    // values outside 0 to 1.
    if (error == std::errc::result_out_of_range || !(value >= 0.0f && value <= 1.0f))
        throw host::HostError("--set: " + valueText + " is out of range (a parameter's value is 0 to 1)");
    return {index, value};
}

// Option defaults for when an option is absent.
struct Arguments {
    std::vector<std::string> positional;
    std::vector<host::Setting> settings;
    std::vector<std::pair<int, int>> clicks;
    std::string screenshot;
    bool json = false;
    bool accumulate = false;
    bool keepTruncated = false;
    std::int32_t block = 512;
    std::int64_t tail = 0;
    std::int64_t skip = 0;
};

// Reads from argv[2], argv[1] being the command; options and positionals may come in any order. A
// repeated --block, --tail, --skip or --screenshot keeps its last value, while --set and --clicks
// add to their lists.
Arguments parse(int argc, char** argv) {
    Arguments a;
    // Advances i over the value, so the loop's own increment lands on the argument after it.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) throw host::HostError(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--json")
            a.json = true;
        else if (arg == "--accumulate")
            a.accumulate = true;
        else if (arg == "--keep-truncated")
            a.keepTruncated = true;
        else if (arg == "--set")
            a.settings.push_back(setting(value(i)));
        else if (arg == "--block")
            a.block = static_cast<std::int32_t>(whole(kBlockRange, value(i)));
        else if (arg == "--tail")
            a.tail = whole(kTailRange, value(i));
        else if (arg == "--skip")
            a.skip = whole(kSkipRange, value(i));
        else if (arg == "--screenshot")
            a.screenshot = value(i);
        else if (arg == "--clicks") {
            // Takes every following argument up to one starting with "--" or the end, so "--clicks
            // 10,20 30,40 --json" gives two points and zero points is accepted.
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
                const std::string point = argv[++i];
                const auto comma = point.find(',');
                if (comma == std::string::npos) throw host::HostError("--clicks wants X,Y, not '" + point + "'");
                // Each coordinate is checked on its own against 0 to 32767.
                a.clicks.emplace_back(static_cast<int>(whole(kClickRange, point.substr(0, comma))),
                                      static_cast<int>(whole(kClickRange, point.substr(comma + 1))));
            }
        } else if (arg.rfind("--", 0) == 0)
            throw host::HostError("unknown option " + arg);
        else
            a.positional.push_back(arg);
    }
    return a;
}

}  // namespace

// Parses, runs one command and returns its exit code, unless an interrupting signal passed on to a
// supervised child ends the process first.
int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? host::kExitUsage : 0;
    }
    // A reader that goes away is a failed write with a message, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    // Checked before parsing, so any arguments after --version are ignored.
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("vst2-host %s\n", TAVRIN_VERSION);
        return 0;
    }
    const std::string command = argv[1];
    int code = 0;
    try {
        // Parsing comes before the command is checked, so an option error is reported even for an
        // unknown command.
        Arguments a = parse(argc, argv);
        if (command == "info") {
            if (a.positional.size() > 1) throw host::HostError("info takes one plug-in");
            // info and gui fall back to the build's own plug-in when no path is given; render has
            // no default.
            code = host::runInfo(a.positional.empty() ? host::defaultPluginPath() : a.positional[0], a.json);
        } else if (command == "render") {
            if (a.positional.size() != 3) throw host::HostError("render takes PLUGIN IN OUT");
            // Aggregate initialisation: these values must stay in the order RenderOptions declares
            // its fields.
            host::RenderOptions o{a.positional[0], a.positional[1], a.positional[2], a.settings, a.block,
                                  a.accumulate,    a.keepTruncated, a.tail,          a.skip};
            code = host::runRender(o);
        } else if (command == "gui") {
            if (a.positional.size() > 1) throw host::HostError("gui takes one plug-in");
            host::GuiOptions o{a.positional.empty() ? host::defaultPluginPath() : a.positional[0], a.settings,
                               a.screenshot, a.clicks};
            code = host::runGui(o);
        } else {
            throw host::HostError("unknown command '" + command + "' (vst2-host --help lists them)", host::kExitUsage);
        }
    } catch (const host::HostError& e) {
        // A HostError carries its own exit code; an unknown command uses kExitUsage.
        std::fprintf(stderr, "vst2-host: %s\n", e.what());
        code = e.code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vst2-host: %s\n", e.what());
        code = host::kExitFailed;
    }
    // Runs after the message is printed; when a signal was passed on it re-raises it with the
    // default action, so code is returned only otherwise.
    host::endIfInterrupted();
    return code;
}
