// SPDX-License-Identifier: MIT
// `info`: what a host reads of a plug-in, for people or as JSON. The plug-in runs in a supervised
// child process; long lists are cut, and the output says so.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Plugin.h"
#include "Supervisor.h"
#include "utf8.h"

namespace host {
namespace {

constexpr std::int32_t kListedPins = 64;
constexpr std::int32_t kListedParameters = 1000;
constexpr std::int32_t kListedPrograms = 1000;

struct FlagName {
    std::int32_t flag;
    const char* name;
};
constexpr FlagName kFlagNames[] = {
    {vst2::effFlagsHasEditor, "HasEditor"},
    {vst2::effFlagsHasClip, "HasClip"},
    {vst2::effFlagsHasVu, "HasVu"},
    {vst2::effFlagsCanMono, "CanMono"},
    {vst2::effFlagsCanReplacing, "CanReplacing"},
    {vst2::effFlagsProgramChunks, "ProgramChunks"},
    {vst2::effFlagsIsSynth, "IsSynth"},
    {vst2::effFlagsNoSoundInStop, "NoSoundInStop"},
    {vst2::effFlagsExtIsAsync, "ExtIsAsync"},
    {vst2::effFlagsExtHasBuffer, "ExtHasBuffer"},
};

std::string fourChars(std::int32_t id) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// A JSON string: UTF-8 passes through; a byte that is not part of UTF-8 is taken as Latin-1 (\u00XX).
std::string json(const std::string& text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length =
            utf8::wholeSequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || length == 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out.append(text, at, length);
            at += length;
            continue;
        }
        ++at;
    }
    return out + "\"";
}

// JSON has no NaN or infinity: those are null.
std::string json(float value) {
    if (!std::isfinite(value)) return "null";
    std::ostringstream out;
    out << value;
    return out.str();
}

// For the terminal: control characters a plug-in puts in its texts are not passed on.
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// Onto the host's standard output, which in the supervised child is not descriptor 1.
[[gnu::format(printf, 1, 2)]] void print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(standardOutput(), format, arguments);
    va_end(arguments);
}

struct Pin {
    std::string label;
    std::int32_t flags;
};

std::vector<Pin> pins(const Plugin& plugin, std::int32_t opcode, std::int32_t count) {
    std::vector<Pin> result;
    for (std::int32_t i = 0; i < count; ++i) {
        vst2::VstPinProperties pin{};
        if (plugin.dispatch(opcode, i, 0, &pin) == 1) {
            pin.label[sizeof pin.label - 1] = '\0';
            result.push_back({pin.label, pin.flags});
        } else {
            result.push_back({"", 0});
        }
    }
    return result;
}

struct Parameter {
    std::string name, label, display;
    bool known;  // the plug-in has a getParameter entry
    float value;
};

void unlisted(std::int32_t count, std::size_t listed, const char* what) {
    if (static_cast<std::size_t>(count) > listed)
        print("  ...             %zu more %s not listed (%d in all)\n", static_cast<std::size_t>(count) - listed, what,
              count);
}

int describe(const std::string& path, bool asJson) {
    Plugin plugin(path);
    vst2::AEffect* e = plugin.effect();
    const std::string name = plugin.text(vst2::effGetEffectName);
    const std::string vendor = plugin.text(vst2::effGetVendorString);
    const std::string product = plugin.text(vst2::effGetProductString);
    const auto vendorVersion = plugin.dispatch(vst2::effGetVendorVersion);
    const auto vstVersion = plugin.dispatch(vst2::effGetVstVersion);
    const auto category = plugin.dispatch(vst2::effGetPlugCategory);
    std::vector<std::string> flags;
    for (const FlagName& f : kFlagNames)
        if ((e->flags & f.flag) != 0) flags.push_back(f.name);
    const auto inputs = pins(plugin, vst2::effGetInputProperties, std::min(e->numInputs, kListedPins));
    const auto outputs = pins(plugin, vst2::effGetOutputProperties, std::min(e->numOutputs, kListedPins));
    std::vector<std::pair<std::string, vst2::IntPtr>> canDo;
    for (const char* text : vst2::kPlugCanDoTexts) {
        std::string copy = text;
        canDo.emplace_back(text, plugin.dispatch(vst2::effCanDo, 0, 0, copy.data()));
    }
    std::vector<Parameter> parameters;
    for (std::int32_t i = 0; i < std::min(e->numParams, kListedParameters); ++i)
        parameters.push_back({plugin.text(vst2::effGetParamName, i), plugin.text(vst2::effGetParamLabel, i),
                              plugin.text(vst2::effGetParamDisplay, i), plugin.hasGetParameter(),
                              plugin.hasGetParameter() ? plugin.parameter(i) : 0.0f});
    std::vector<std::string> programs;
    for (std::int32_t i = 0; i < std::min(e->numPrograms, kListedPrograms); ++i) {
        std::vector<char> buffer(1024, '\0');
        if (plugin.dispatch(vst2::effGetProgramNameIndexed, i, -1, buffer.data()) == 1) {
            buffer.back() = '\0';
            programs.emplace_back(buffer.data());
        } else if (i == plugin.dispatch(vst2::effGetProgram)) {
            programs.push_back(plugin.text(vst2::effGetProgramName));
        } else {
            programs.emplace_back();
        }
    }

    if (asJson) {
        std::ostringstream out;
        out << "{\n  \"path\": " << json(path) << ",\n  \"name\": " << json(name) << ",\n  \"vendor\": " << json(vendor)
            << ",\n  \"product\": " << json(product) << ",\n  \"vendorVersion\": " << vendorVersion
            << ",\n  \"vstVersion\": " << vstVersion << ",\n  \"uniqueId\": " << json(fourChars(e->uniqueID))
            << ",\n  \"uniqueIdNumber\": " << e->uniqueID << ",\n  \"flags\": [";
        for (std::size_t i = 0; i < flags.size(); ++i) out << (i ? ", " : "") << json(flags[i]);
        out << "],\n  \"flagsValue\": " << e->flags << ",\n  \"category\": " << category
            << ",\n  \"initialDelay\": " << e->initialDelay << ",\n  \"numInputs\": " << e->numInputs
            << ",\n  \"numOutputs\": " << e->numOutputs << ",\n  \"numParams\": " << e->numParams
            << ",\n  \"numPrograms\": " << e->numPrograms << ",\n  \"listedAtMost\": {\"pins\": " << kListedPins
            << ", \"parameters\": " << kListedParameters << ", \"programs\": " << kListedPrograms
            << "},\n  \"inputs\": [";
        for (std::size_t i = 0; i < inputs.size(); ++i)
            out << (i ? ", " : "") << "{\"label\": " << json(inputs[i].label) << ", \"flags\": " << inputs[i].flags
                << "}";
        out << "],\n  \"outputs\": [";
        for (std::size_t i = 0; i < outputs.size(); ++i)
            out << (i ? ", " : "") << "{\"label\": " << json(outputs[i].label) << ", \"flags\": " << outputs[i].flags
                << "}";
        out << "],\n  \"canDo\": {";
        for (std::size_t i = 0; i < canDo.size(); ++i)
            out << (i ? ", " : "") << json(canDo[i].first) << ": " << canDo[i].second;
        out << "},\n  \"parameters\": [";
        for (std::size_t i = 0; i < parameters.size(); ++i)
            out << (i ? ",\n    " : "\n    ") << "{\"index\": " << i << ", \"name\": " << json(parameters[i].name)
                << ", \"label\": " << json(parameters[i].label) << ", \"display\": " << json(parameters[i].display)
                << ", \"value\": " << (parameters[i].known ? json(parameters[i].value) : "null") << "}";
        out << "],\n  \"programs\": [";
        for (std::size_t i = 0; i < programs.size(); ++i) out << (i ? ", " : "") << json(programs[i]);
        out << "]\n}\n";
        std::fputs(out.str().c_str(), standardOutput());
        return 0;
    }

    print("%s\n", path.c_str());
    print("  name            %s\n  vendor          %s\n  product         %s\n", printable(name).c_str(),
          printable(vendor).c_str(), printable(product).c_str());
    print("  vendor version  %ld\n  VST version     %ld\n", static_cast<long>(vendorVersion),
          static_cast<long>(vstVersion));
    print("  unique id       '%s' (%d)\n", fourChars(e->uniqueID).c_str(), e->uniqueID);
    std::string flagText;
    for (const auto& f : flags) flagText += (flagText.empty() ? "" : " ") + f;
    print("  flags           %s (%d)\n  category        %ld\n  initial delay   %d frames\n", flagText.c_str(), e->flags,
          static_cast<long>(category), e->initialDelay);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        print("  input %-9zu %s (flags %d)\n", i, printable(inputs[i].label).c_str(), inputs[i].flags);
    unlisted(e->numInputs, inputs.size(), "inputs");
    for (std::size_t i = 0; i < outputs.size(); ++i)
        print("  output %-8zu %s (flags %d)\n", i, printable(outputs[i].label).c_str(), outputs[i].flags);
    unlisted(e->numOutputs, outputs.size(), "outputs");
    for (const vst2::IntPtr wanted : {vst2::IntPtr{1}, vst2::IntPtr{0}, vst2::IntPtr{-1}}) {
        std::string list;
        for (const auto& [text, answer] : canDo)
            if (answer == wanted) list += (list.empty() ? "" : " ") + text;
        print("  %-15s %s\n", wanted == 1 ? "can do" : wanted == 0 ? "cannot do" : "unknown texts", list.c_str());
    }
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        char value[48] = "no getParameter entry";
        if (parameters[i].known) std::snprintf(value, sizeof value, "%g", static_cast<double>(parameters[i].value));
        print("  parameter %-5zu %s = %s %s (%s)\n", i, printable(parameters[i].name).c_str(),
              printable(parameters[i].display).c_str(), printable(parameters[i].label).c_str(), value);
    }
    unlisted(e->numParams, parameters.size(), "parameters");
    for (std::size_t i = 0; i < programs.size(); ++i) print("  program %-7zu %s\n", i, printable(programs[i]).c_str());
    unlisted(e->numPrograms, programs.size(), "programs");
    return 0;
}

}  // namespace

int runInfo(const std::string& path, bool asJson) {
    return supervise(path, [&] { return describe(path, asJson); }).exitCode;
}

}  // namespace host
