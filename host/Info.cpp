// SPDX-License-Identifier: MIT
// `info`: what a host reads of a plug-in, for people or as JSON. The plug-in runs in a supervised
// child process; long lists are cut, and the output says so.
#include <algorithm>
#include <cmath>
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

// Caps on how many pins, parameters and programs are read from the plug-in; the JSON names them
// under listedAtMost, and the text listing counts what lies past them.
constexpr std::int32_t kListedPins = 64;
constexpr std::int32_t kListedParameters = 1000;
constexpr std::int32_t kListedPrograms = 1000;

// Pairs one bit of the plug-in's flags with the name printed for it.
struct FlagName {
    std::int32_t flag;
    const char* name;
};
// Names print in the order of this table, not in the order of the bits.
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

// Reads the id with its most significant byte first, so 0x41424344 gives "ABCD"; any byte outside
// 32 to 126 shows as '?', keeping four characters.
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
    // `at` moves by a whole UTF-8 sequence when one starts here, else by a single byte.
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        const std::size_t length =
            utf8::wholeSequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
        // Quote and backslash are single ASCII bytes, so they are escaped and passed one byte at a
        // time.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || length == 0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            // A whole sequence is copied unchanged; `continue` skips the single-byte step because
            // `at` has already moved past it.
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
    // The stream's default precision is six significant digits, so 0.1234567f prints as 0.123457.
    std::ostringstream out;
    out << value;
    return out.str();
}

// For the terminal: control characters a plug-in puts in its texts are not passed on.
std::string printable(std::string text) {
    // Bytes from 0x80 up pass unchanged, so UTF-8 texts keep their letters; only C0 controls and
    // DEL become '?'.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

struct Pin {
    std::string label;
    std::int32_t flags;
};

struct Parameter {
    std::string name, label, display;
    // Comes from hasGetParameter, so it is the same for every parameter of one plug-in.
    bool known;  // the plug-in has a getParameter entry
    float value;
};

// What a host reads of a plug-in beyond its record; each list stops at the length this host lists.
struct Description {
    std::string name, vendor, product;
    vst2::IntPtr vendorVersion, vstVersion, category;
    std::vector<std::string> flags;
    std::vector<Pin> inputs, outputs;
    std::vector<std::pair<std::string, vst2::IntPtr>> canDo;  // each text with the plug-in's answer
    std::vector<Parameter> parameters;
    std::vector<std::string> programs;
};

std::vector<std::string> flagNames(std::int32_t flags) {
    std::vector<std::string> names;
    for (const FlagName& f : kFlagNames)
        if ((flags & f.flag) != 0) names.push_back(f.name);
    return names;
}

std::vector<Pin> pins(const Plugin& plugin, std::int32_t opcode, std::int32_t count) {
    std::vector<Pin> result;
    for (std::int32_t i = 0; i < count; ++i) {
        vst2::VstPinProperties pin{};
        // Only an answer of 1 counts; any other leaves an empty label with flags 0, so the index
        // still matches the pin's position.
        if (plugin.dispatch(opcode, i, 0, &pin) == 1) {
            // Ends the label inside its array even when the plug-in filled every byte.
            pin.label[sizeof pin.label - 1] = '\0';
            result.push_back({pin.label, pin.flags});
        } else {
            result.push_back({"", 0});
        }
    }
    return result;
}

std::vector<std::pair<std::string, vst2::IntPtr>> canDo(const Plugin& plugin) {
    std::vector<std::pair<std::string, vst2::IntPtr>> answers;
    for (const char* text : vst2::kPlugCanDoTexts) {
        // The dispatcher takes a writable pointer and the table holds constant texts, so each text
        // goes out as a copy.
        std::string copy = text;
        // The raw answer is kept; the text listing groups by 1, 0 and -1, and the JSON prints
        // whatever came back.
        answers.emplace_back(text, plugin.dispatch(vst2::effCanDo, 0, 0, copy.data()));
    }
    return answers;
}

std::vector<Parameter> parameters(const Plugin& plugin, std::int32_t count) {
    std::vector<Parameter> result;
    for (std::int32_t i = 0; i < count; ++i)
        result.push_back({plugin.text(vst2::effGetParamName, i), plugin.text(vst2::effGetParamLabel, i),
                          plugin.text(vst2::effGetParamDisplay, i), plugin.hasGetParameter(),
                          plugin.hasGetParameter() ? plugin.parameter(i) : 0.0f});
    return result;
}

// By index where the plug-in answers that; else the current program's name, or an empty one.
std::vector<std::string> programs(const Plugin& plugin, std::int32_t count) {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i) {
        std::vector<char> buffer(1024, '\0');
        if (plugin.dispatch(vst2::effGetProgramNameIndexed, i, -1, buffer.data()) == 1) {
            buffer.back() = '\0';
            names.emplace_back(buffer.data());
        } else if (i == plugin.dispatch(vst2::effGetProgram)) {
            names.push_back(plugin.text(vst2::effGetProgramName));
        } else {
            names.emplace_back();
        }
    }
    return names;
}

Description readDescription(const Plugin& plugin) {
    const vst2::AEffect& e = *plugin.effect();
    Description d;
    d.name = plugin.text(vst2::effGetEffectName);
    d.vendor = plugin.text(vst2::effGetVendorString);
    d.product = plugin.text(vst2::effGetProductString);
    d.vendorVersion = plugin.dispatch(vst2::effGetVendorVersion);
    d.vstVersion = plugin.dispatch(vst2::effGetVstVersion);
    d.category = plugin.dispatch(vst2::effGetPlugCategory);
    d.flags = flagNames(e.flags);
    // std::min caps the count: a plug-in with 100 inputs gets 64 listed; a count of zero or below
    // lists none, since the loop does not run.
    d.inputs = pins(plugin, vst2::effGetInputProperties, std::min(e.numInputs, kListedPins));
    d.outputs = pins(plugin, vst2::effGetOutputProperties, std::min(e.numOutputs, kListedPins));
    d.canDo = canDo(plugin);
    d.parameters = parameters(plugin, std::min(e.numParams, kListedParameters));
    d.programs = programs(plugin, std::min(e.numPrograms, kListedPrograms));
    return d;
}

// The items of a JSON list, `first` before the first and `between` before each other one.
template <typename Item, typename Write>
void jsonItems(std::ostream& out, const std::vector<Item>& items, const char* first, const char* between, Write write) {
    // An empty list writes nothing, so its brackets close at once, as in "[]".
    for (std::size_t i = 0; i < items.size(); ++i) {
        out << (i == 0 ? first : between);
        write(i, items[i]);
    }
}

void writeJsonRecord(std::ostream& out, const std::string& path, const vst2::AEffect& e, const Description& d) {
    out << "{\n  \"path\": " << json(path) << ",\n  \"name\": " << json(d.name) << ",\n  \"vendor\": " << json(d.vendor)
        << ",\n  \"product\": " << json(d.product) << ",\n  \"vendorVersion\": " << d.vendorVersion
        << ",\n  \"vstVersion\": " << d.vstVersion << ",\n  \"uniqueId\": " << json(fourChars(e.uniqueID))
        << ",\n  \"uniqueIdNumber\": " << e.uniqueID << ",\n  \"flags\": [";
    jsonItems(out, d.flags, "", ", ", [&](std::size_t, const std::string& flag) { out << json(flag); });
    out << "],\n  \"flagsValue\": " << e.flags << ",\n  \"category\": " << d.category
        << ",\n  \"initialDelay\": " << e.initialDelay << ",\n  \"numInputs\": " << e.numInputs
        << ",\n  \"numOutputs\": " << e.numOutputs << ",\n  \"numParams\": " << e.numParams
        << ",\n  \"numPrograms\": " << e.numPrograms << ",\n  \"listedAtMost\": {\"pins\": " << kListedPins
        << ", \"parameters\": " << kListedParameters << ", \"programs\": " << kListedPrograms << "},\n";
}

void writeJsonLists(std::ostream& out, const Description& d) {
    const auto pin = [&](std::size_t, const Pin& p) {
        out << "{\"label\": " << json(p.label) << ", \"flags\": " << p.flags << "}";
    };
    out << "  \"inputs\": [";
    jsonItems(out, d.inputs, "", ", ", pin);
    out << "],\n  \"outputs\": [";
    jsonItems(out, d.outputs, "", ", ", pin);
    out << "],\n  \"canDo\": {";
    jsonItems(out, d.canDo, "", ", ",
              [&](std::size_t, const auto& answer) { out << json(answer.first) << ": " << answer.second; });
    out << "},\n  \"parameters\": [";
    // Parameters go one per line, indented four spaces, since there can be up to a thousand of
    // them.
    jsonItems(out, d.parameters, "\n    ", ",\n    ", [&](std::size_t i, const Parameter& p) {
        out << "{\"index\": " << i << ", \"name\": " << json(p.name) << ", \"label\": " << json(p.label)
            << ", \"display\": " << json(p.display) << ", \"value\": " << (p.known ? json(p.value) : "null") << "}";
    });
    out << "],\n  \"programs\": [";
    jsonItems(out, d.programs, "", ", ", [&](std::size_t, const std::string& name) { out << json(name); });
    out << "]\n}\n";
}

// One line of the listing for people: what it is in a column of its own, then what the plug-in said.
void line(const std::string& what, const std::string& said) {
    // The label is padded to 15 columns; a longer one pushes the plug-in's text to the right.
    std::fprintf(standardOutput(), "  %-15s %s\n", what.c_str(), said.c_str());
}

void unlisted(std::int32_t count, std::size_t listed, const char* what) {
    // With 1500 parameters and 1000 listed this prints "500 more parameters not listed (1500 in
    // all)".
    if (static_cast<std::size_t>(count) > listed)
        line("...", std::to_string(static_cast<std::size_t>(count) - listed) + " more " + what + " not listed (" +
                        std::to_string(count) + " in all)");
}

// "input 0 ...", "output 0 ..."
void listPins(const std::string& direction, const std::vector<Pin>& pins, std::int32_t count) {
    for (std::size_t i = 0; i < pins.size(); ++i)
        line(direction + " " + std::to_string(i),
             printable(pins[i].label) + " (flags " + std::to_string(pins[i].flags) + ")");
    // Makes "inputs" or "outputs"; the temporary string lives until the end of the full
    // expression, so the pointer holds for the call.
    unlisted(count, pins.size(), (direction + "s").c_str());
}

void writeTextRecord(const std::string& path, const vst2::AEffect& e, const Description& d) {
    std::fprintf(standardOutput(), "%s\n", path.c_str());
    line("name", printable(d.name));
    line("vendor", printable(d.vendor));
    line("product", printable(d.product));
    line("vendor version", std::to_string(static_cast<long>(d.vendorVersion)));
    line("VST version", std::to_string(static_cast<long>(d.vstVersion)));
    line("unique id", "'" + fourChars(e.uniqueID) + "' (" + std::to_string(e.uniqueID) + ")");
    std::string flags;
    // Flag names joined by single spaces, followed by the raw value so bits without a name still
    // show.
    for (const auto& f : d.flags) flags += (flags.empty() ? "" : " ") + f;
    line("flags", flags + " (" + std::to_string(e.flags) + ")");
    line("category", std::to_string(static_cast<long>(d.category)));
    line("initial delay", std::to_string(e.initialDelay) + " frames");
}

void writeTextLists(const vst2::AEffect& e, const Description& d) {
    listPins("input", d.inputs, e.numInputs);
    listPins("output", d.outputs, e.numOutputs);
    // 1 for can do, 0 for cannot, -1 for texts the plug-in does not know; any other answer shows
    // only in the JSON.
    for (const vst2::IntPtr wanted : {vst2::IntPtr{1}, vst2::IntPtr{0}, vst2::IntPtr{-1}}) {
        std::string texts;
        for (const auto& [text, answer] : d.canDo)
            if (answer == wanted) texts += (texts.empty() ? "" : " ") + text;
        line(wanted == 1 ? "can do" : wanted == 0 ? "cannot do" : "unknown texts", texts);
    }
    for (std::size_t i = 0; i < d.parameters.size(); ++i) {
        const Parameter& p = d.parameters[i];
        // Kept when there is no getParameter entry; otherwise overwritten by the value in %g form,
        // which fits in 48 bytes.
        char value[48] = "no getParameter entry";
        if (p.known) std::snprintf(value, sizeof value, "%g", static_cast<double>(p.value));
        line("parameter " + std::to_string(i),
             printable(p.name) + " = " + printable(p.display) + " " + printable(p.label) + " (" + value + ")");
    }
    unlisted(e.numParams, d.parameters.size(), "parameters");
    for (std::size_t i = 0; i < d.programs.size(); ++i) line("program " + std::to_string(i), printable(d.programs[i]));
    unlisted(e.numPrograms, d.programs.size(), "programs");
}

// The work: runs in the supervised child.
int describe(const std::string& path, bool asJson) {
    Plugin plugin(path);
    const Description d = readDescription(plugin);
    const vst2::AEffect& e = *plugin.effect();
    // Everything is read before anything is written, and the JSON is built whole so it goes out in
    // one fputs call.
    if (asJson) {
        std::ostringstream out;
        writeJsonRecord(out, path, e, d);
        writeJsonLists(out, d);
        // standardOutput(), not stdout: in the supervised work descriptor 1 points elsewhere.
        std::fputs(out.str().c_str(), standardOutput());
    } else {
        writeTextRecord(path, e, d);
        writeTextLists(e, d);
    }
    return 0;
}

}  // namespace

int runInfo(const std::string& path, bool asJson) {
    // describe runs in the supervised child; only the exit code comes back, since this command
    // sets no report.
    return supervise(path, [&] { return describe(path, asJson); }).exitCode;
}

}  // namespace host
