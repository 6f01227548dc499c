// `info`: what a host reads of a plug-in, for people or as JSON.
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Plugin.h"

namespace host {
namespace {

constexpr const char* kCapabilityTexts[] = {
    "sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "receiveVstEvents", "receiveVstMidiEvent",
    "receiveVstTimeInfo", "offline", "plugAsChannelInsert", "plugAsSend", "mixDryWet", "noRealTime", "multipass",
    "metapass", "1in1out", "1in2out", "2in1out", "2in2out", "2in4out", "4in2out", "4in4out", "4in8out", "8in4out",
    "8in8out", "midiProgramNames", "conformsToWindowRules", "bypass",
};

struct FlagName {
    std::int32_t flag;
    const char* name;
};
constexpr FlagName kFlagNames[] = {
    {vst2::effFlagsHasEditor, "HasEditor"},         {vst2::effFlagsHasClip, "HasClip"},
    {vst2::effFlagsHasVu, "HasVu"},                 {vst2::effFlagsCanMono, "CanMono"},
    {vst2::effFlagsCanReplacing, "CanReplacing"},   {vst2::effFlagsProgramChunks, "ProgramChunks"},
    {vst2::effFlagsIsSynth, "IsSynth"},             {vst2::effFlagsNoSoundInStop, "NoSoundInStop"},
    {vst2::effFlagsExtIsAsync, "ExtIsAsync"},       {vst2::effFlagsExtHasBuffer, "ExtHasBuffer"},
};

std::string fourChars(std::int32_t id) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

std::string json(const std::string& text) {
    std::ostringstream out;
    out << '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out << '\\' << c;
        else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out << escaped;
        } else out << c;
    }
    out << '"';
    return out.str();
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

}  // namespace

int runInfo(const std::string& path, bool asJson) {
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
    const auto inputs = pins(plugin, vst2::effGetInputProperties, e->numInputs);
    const auto outputs = pins(plugin, vst2::effGetOutputProperties, e->numOutputs);
    std::vector<std::pair<std::string, vst2::IntPtr>> canDo;
    for (const char* text : kCapabilityTexts) {
        std::string copy = text;
        canDo.emplace_back(text, plugin.dispatch(vst2::effCanDo, 0, 0, copy.data()));
    }
    struct Parameter {
        std::string name, label, display;
        float value;
    };
    std::vector<Parameter> parameters;
    for (std::int32_t i = 0; i < e->numParams; ++i)
        parameters.push_back({plugin.text(vst2::effGetParamName, i), plugin.text(vst2::effGetParamLabel, i),
                              plugin.text(vst2::effGetParamDisplay, i), e->getParameter(e, i)});
    std::vector<std::string> programs;
    for (std::int32_t i = 0; i < e->numPrograms; ++i) {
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
            << ",\n  \"initialDelay\": " << e->initialDelay << ",\n  \"inputs\": [";
        for (std::size_t i = 0; i < inputs.size(); ++i)
            out << (i ? ", " : "") << "{\"label\": " << json(inputs[i].label) << ", \"flags\": " << inputs[i].flags << "}";
        out << "],\n  \"outputs\": [";
        for (std::size_t i = 0; i < outputs.size(); ++i)
            out << (i ? ", " : "") << "{\"label\": " << json(outputs[i].label) << ", \"flags\": " << outputs[i].flags << "}";
        out << "],\n  \"canDo\": {";
        for (std::size_t i = 0; i < canDo.size(); ++i) out << (i ? ", " : "") << json(canDo[i].first) << ": " << canDo[i].second;
        out << "},\n  \"parameters\": [";
        for (std::size_t i = 0; i < parameters.size(); ++i)
            out << (i ? ",\n    " : "\n    ") << "{\"index\": " << i << ", \"name\": " << json(parameters[i].name)
                << ", \"label\": " << json(parameters[i].label) << ", \"display\": " << json(parameters[i].display)
                << ", \"value\": " << parameters[i].value << "}";
        out << "],\n  \"programs\": [";
        for (std::size_t i = 0; i < programs.size(); ++i) out << (i ? ", " : "") << json(programs[i]);
        out << "]\n}\n";
        std::fputs(out.str().c_str(), stdout);
        return 0;
    }

    std::printf("%s\n", path.c_str());
    std::printf("  name            %s\n  vendor          %s\n  product         %s\n", name.c_str(), vendor.c_str(), product.c_str());
    std::printf("  vendor version  %ld\n  VST version     %ld\n", static_cast<long>(vendorVersion), static_cast<long>(vstVersion));
    std::printf("  unique id       '%s' (%d)\n", fourChars(e->uniqueID).c_str(), e->uniqueID);
    std::string flagText;
    for (const auto& f : flags) flagText += (flagText.empty() ? "" : " ") + f;
    std::printf("  flags           %s (%d)\n  category        %ld\n  initial delay   %d frames\n", flagText.c_str(), e->flags,
                static_cast<long>(category), e->initialDelay);
    for (std::size_t i = 0; i < inputs.size(); ++i) std::printf("  input %-9zu %s (flags %d)\n", i, inputs[i].label.c_str(), inputs[i].flags);
    for (std::size_t i = 0; i < outputs.size(); ++i) std::printf("  output %-8zu %s (flags %d)\n", i, outputs[i].label.c_str(), outputs[i].flags);
    for (const vst2::IntPtr wanted : {vst2::IntPtr{1}, vst2::IntPtr{0}, vst2::IntPtr{-1}}) {
        std::string list;
        for (const auto& [text, answer] : canDo)
            if (answer == wanted) list += (list.empty() ? "" : " ") + text;
        std::printf("  %-15s %s\n", wanted == 1 ? "can do" : wanted == 0 ? "cannot do" : "unknown texts", list.c_str());
    }
    for (std::size_t i = 0; i < parameters.size(); ++i)
        std::printf("  parameter %-5zu %s = %s %s (%g)\n", i, parameters[i].name.c_str(), parameters[i].display.c_str(),
                    parameters[i].label.c_str(), static_cast<double>(parameters[i].value));
    for (std::size_t i = 0; i < programs.size(); ++i) std::printf("  program %-7zu %s\n", i, programs[i].c_str());
    return 0;
}

}  // namespace host
