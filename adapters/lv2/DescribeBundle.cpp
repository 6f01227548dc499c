// SPDX-License-Identifier: MIT
// Writes the LV2 bundle's description at build time from what the VST 2 edition is made of: the
// product and vendor names the effect gives through its C interface, the parameter's row of facts,
// and the effect's lag (the framework's block, as the adapters' facts give it), which it checks
// against the lag it measures.
//   describe_lv2_bundle BUNDLE_DIR DSP_BINARY UI_BINARY MINOR_VERSION MICRO_VERSION
// writes BUNDLE_DIR/manifest.ttl and BUNDLE_DIR/tavrin.ttl.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EffectFacts.h"
#include "EffectInstance.h"
#include "Lv2Edition.h"

namespace {

using namespace lv2edition;

// Named both in the manifest's rdfs:seeAlso lines and as the second file main writes, so the two
// always match.
constexpr char kDescriptionFile[] = "tavrin.ttl";
// The declared lag, in the signed type measuredLag returns, so main compares them directly; it is
// also printed into rdfs:comment and used as the latency port's maximum.
constexpr auto kLatencyFrames = static_cast<std::int32_t>(adapter::facts::kLatencyFrames);
// Everything the control port says comes from this one entry, and the static_asserts below check
// it at compile time.
const adapter::facts::ParameterFacts& kControl = adapter::facts::kParameters[kControlParameter];

// The libraries pass the control's value on as a switch: above its minimum is on.
static_assert(adapter::facts::kParameterCount == 1, "the bundle describes one control port");
// The port is written as lv2:toggled from 0 to 1, which fits only a MonoFlag parameter of exactly
// that range; a change to the facts stops the build here rather than producing a mismatched
// description.
static_assert(kControl.derived == adapter::facts::Derived::MonoFlag && kControl.minimum == 0.0f &&
                  kControl.maximum == 1.0f,
              "the control port is a toggle from 0 to 1");

// The sample rate given to the effect for the lag check only; nothing in the written files uses
// it.
constexpr double kCheckSampleRate = 44100.0;

// Turtle's decimal form of a value: digits and a point, never an exponent.
std::string decimal(double value) {
    // Fixed notation with nine digits after the point, then trailing zeros are cut while the point
    // keeps one digit after it: 0.0 prints as "0.000000000" and ends as "0.0", and 0.25 ends as
    // "0.25".
    std::ostringstream text;
    text.precision(9);
    text << std::fixed << value;
    std::string digits = text.str();
    while (digits.size() > 1 && digits.back() == '0' && digits[digits.size() - 2] != '.') digits.pop_back();
    return digits;
}

// Puts a backslash before each double quote and backslash, so the text stays one Turtle string;
// for example a"b becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The frames from an impulse in to its copy out, with the audio passed through; -1 when none came.
std::int32_t measuredLag(adapter::EffectInstance& effect) {
    // Twice the declared lag, so an impulse delayed by exactly that many frames lands inside the
    // buffer: a lag of 64 gives 128 frames and the copy at index 64.
    const std::int32_t frames = 2 * kLatencyFrames;
    std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
    // A single unit impulse on the left channel at frame 0; the right stays silent.
    left[0] = 1.0f;
    const float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    // Set up and resumed as a host would before processing, then suspended after the one block.
    effect.setSampleRate(static_cast<float>(kCheckSampleRate));
    effect.resume();
    // Value 0 leaves the switch off, so the signal passes through unfolded and the first nonzero
    // left sample marks the delay.
    effect.setParameter(kControl.index, 0.0f);
    effect.process(inputs, outputs, frames);
    effect.suspend();
    // Because the impulse sat at frame 0, the index of the first nonzero left output is the delay
    // in frames.
    for (std::int32_t i = 0; i < frames; ++i)
        if (outLeft[i] != 0.0f) return i;
    return -1;
}

// Both subjects point to the description file. The binaries are written between angle brackets
// exactly as given, so relative arguments resolve against the bundle.
std::string manifest(const std::string& dspBinary, const std::string& uiBinary) {
    std::ostringstream ttl;
    ttl << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n\n"
        << "<" << kPluginUri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << dspBinary << "> ;\n"
        << "\trdfs:seeAlso <" << kDescriptionFile << "> .\n\n"
        << "<" << kUiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:binary <" << uiBinary << "> ;\n"
        << "\trdfs:seeAlso <" << kDescriptionFile << "> .\n";
    return ttl.str();
}

struct AudioPort {
    Port index;
    const char* direction;
    const char* name;
};

// Each entry carries its own port index, and its symbol is looked up in kPortSymbols by that
// index.
constexpr AudioPort kAudioPorts[] = {
    {kInputLeft, "lv2:InputPort", "Left In"},
    {kInputRight, "lv2:InputPort", "Right In"},
    {kOutputLeft, "lv2:OutputPort", "Left Out"},
    {kOutputRight, "lv2:OutputPort", "Right Out"},
};

std::string description(const std::string& product, const std::string& vendor, int minorVersion, int microVersion) {
    // Treats kControl.initial as a fraction of the range; with the asserted range 0 to 1 the
    // fraction is the value itself, so an initial of 0 gives a default of 0.0.
    const double initial = kControl.minimum + kControl.initial * (kControl.maximum - kControl.minimum);
    std::ostringstream ttl;
    ttl << "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
           "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
           "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
           "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n"
        << "<" << kPluginUri << ">\n"
        << "\ta lv2:Plugin , lv2:UtilityPlugin , doap:Project ;\n"
        << "\tdoap:name " << quoted(product) << " ;\n"
        << "\tdoap:license <https://spdx.org/licenses/MIT> ;\n"
        << "\tdoap:maintainer [\n\t\tfoaf:name " << quoted(vendor) << "\n\t] ;\n"
        << "\tlv2:minorVersion " << minorVersion << " ;\n"
        << "\tlv2:microVersion " << microVersion << " ;\n"
        << "\trdfs:comment "
        << quoted("Folds a stereo pair to mono while " + std::string(kControl.name) +
                  " is on, and passes it through otherwise, " + std::to_string(kLatencyFrames) +
                  " frames late, a latency it reports.")
        << " ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
        << "\tui:ui <" << kUiUri << "> ;\n"
        << "\tlv2:port ";
    // Each audio port ends with " , " because both control ports follow in the same lv2:port list,
    // and the last of them closes it with " .".
    for (const AudioPort& port : kAudioPorts)
        ttl << "[\n\t\ta lv2:AudioPort , " << port.direction << " ;\n"
            << "\t\tlv2:index " << port.index << " ;\n"
            << "\t\tlv2:symbol " << quoted(kPortSymbols[port.index]) << " ;\n"
            << "\t\tlv2:name " << quoted(port.name) << "\n\t] , ";
    // The UI's portNotification asks the host to send the control port's value to the UI as a
    // float, which is what the UI's portEvent accepts.
    ttl << "[\n\t\ta lv2:ControlPort , lv2:InputPort ;\n"
        << "\t\tlv2:index " << kMonoPressed << " ;\n"
        << "\t\tlv2:symbol " << quoted(kPortSymbols[kMonoPressed]) << " ;\n"
        << "\t\tlv2:name " << quoted(kControl.name) << " ;\n"
        << "\t\tlv2:default " << decimal(initial) << " ;\n"
        << "\t\tlv2:minimum " << decimal(kControl.minimum) << " ;\n"
        << "\t\tlv2:maximum " << decimal(kControl.maximum) << " ;\n"
        << "\t\tlv2:portProperty lv2:toggled\n\t] , [\n"
        << "\t\ta lv2:ControlPort , lv2:OutputPort ;\n"
        << "\t\tlv2:index " << kLatency << " ;\n"
        << "\t\tlv2:symbol " << quoted(kPortSymbols[kLatency]) << " ;\n"
        << "\t\tlv2:name \"Latency\" ;\n"
        << "\t\tlv2:designation lv2:latency ;\n"
        << "\t\tlv2:minimum 0 ;\n"
        << "\t\tlv2:maximum " << kLatencyFrames << " ;\n"
        << "\t\tunits:unit units:frame ;\n"
        << "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer\n\t] .\n\n"
        << "<" << kUiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:requiredFeature ui:parent , ui:idleInterface ;\n"
        << "\tlv2:optionalFeature ui:resize , urid:map , opts:options ;\n"
        << "\tlv2:extensionData ui:idleInterface ;\n"
        << "\topts:supportedOption ui:scaleFactor ;\n"
        << "\tui:portNotification [\n"
        << "\t\tui:plugin <" << kPluginUri << "> ;\n"
        << "\t\tlv2:symbol " << quoted(kPortSymbols[kMonoPressed]) << " ;\n"
        << "\t\tui:protocol ui:floatProtocol\n\t] .\n";
    return ttl.str();
}

// Truncates any earlier file. The stream is closed before it is tested, so a failure while
// flushing on close is also reported, with the path named.
bool write(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file) std::fprintf(stderr, "describe_lv2_bundle: cannot write %s\n", path.c_str());
    return static_cast<bool>(file);
}

}  // namespace

// Exits with 64 on wrong usage, and with 1 when the effect cannot be built, its lag differs from
// the declared one, or a file cannot be written.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: describe_lv2_bundle BUNDLE_DIR DSP_BINARY UI_BINARY MINOR_VERSION MICRO_VERSION\n");
        return 64;
    }
    const std::string bundle = argv[1];
    // Built with the same argument the LV2 plug-in library uses for its own instance.
    const std::unique_ptr<adapter::EffectInstance> effect = adapter::EffectInstance::create(1);
    if (effect == nullptr) {
        std::fprintf(stderr, "describe_lv2_bundle: the effect could not be built\n");
        return 1;
    }
    // No file is written unless the measured lag equals the declared one, since the latency port
    // reports the declared value.
    const std::int32_t lag = measuredLag(*effect);
    if (lag != kLatencyFrames) {
        std::fprintf(stderr, "describe_lv2_bundle: the effect lags %d frames, not its block of %d\n", lag,
                     kLatencyFrames);
        return 1;
    }
    // The manifest comes first, and && skips the description when it fails; std::stoi reads each
    // version argument as a decimal integer.
    const bool written = write(bundle + "/manifest.ttl", manifest(argv[2], argv[3])) &&
                         write(bundle + "/" + kDescriptionFile, description(effect->productName(), effect->vendorName(),
                                                                            std::stoi(argv[4]), std::stoi(argv[5])));
    return written ? 0 : 1;
}
