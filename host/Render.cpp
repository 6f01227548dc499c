// `render`: a stereo file through the plug-in, in calls of a fixed frame count, into a new file that
// appears under its name only once it is complete.
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Commands.h"
#include "Plugin.h"

namespace host {
namespace {

constexpr int kChannels = 2;

int majorFormatFor(const std::string& path, int inputFormat) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".wav") return SF_FORMAT_WAV;
    if (ext == ".flac") return SF_FORMAT_FLAC;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF;
    return inputFormat & SF_FORMAT_TYPEMASK;
}

// Float where the container holds it, else the input's own sample format, else 24-bit.
int outputFormat(const std::string& path, const SF_INFO& input) {
    const int major = majorFormatFor(path, input.format);
    SF_INFO probe{};
    probe.channels = kChannels;
    probe.samplerate = input.samplerate;
    for (int subtype : {int{SF_FORMAT_FLOAT}, input.format & SF_FORMAT_SUBMASK, int{SF_FORMAT_PCM_24}}) {
        probe.format = major | subtype;
        if (sf_format_check(&probe)) return probe.format;
    }
    throw HostError("cannot write " + path + ": no sample format for that kind of file");
}

class SoundFile {
public:
    SoundFile(const std::string& path, int mode, SF_INFO& info) : file_(sf_open(path.c_str(), mode, &info)) {}
    ~SoundFile() {
        if (file_ != nullptr) sf_close(file_);
    }
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    SNDFILE* get() const { return file_; }
    bool close() {
        const int status = sf_close(file_);
        file_ = nullptr;
        return status == 0;
    }

private:
    SNDFILE* file_;
};

// Removes the partial output unless the render got to the end.
struct PartialFile {
    std::string path;
    bool keep = false;
    ~PartialFile() {
        if (!keep) std::remove(path.c_str());
    }
};

void progress(long done, long total) {
    if (total <= 0) return;
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(kWidth * done / total);
    std::fprintf(stderr, "\r[%s%s] %3ld%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(), 100 * done / total);
}

}  // namespace

int runRender(const RenderOptions& o) {
    if (o.blockFrames <= 0) throw HostError("--block must be a positive number of frames");
    if (o.tailFrames < 0 || o.skipFrames < 0) throw HostError("--tail and --skip must not be negative");

    SF_INFO inInfo{};
    SoundFile in(o.input, SFM_READ, inInfo);
    if (in.get() == nullptr) throw HostError("cannot read " + o.input + ": " + sf_strerror(nullptr));
    if (inInfo.channels != kChannels)
        throw HostError(o.input + " has " + std::to_string(inInfo.channels) + " channels; render takes stereo files");

    Plugin plugin(o.plugin);
    vst2::AEffect* effect = plugin.effect();
    if (effect->numInputs < kChannels || effect->numOutputs < kChannels)
        throw HostError("the plug-in has " + std::to_string(effect->numInputs) + " inputs and " +
                        std::to_string(effect->numOutputs) + " outputs; render needs 2 of each");
    if (!o.accumulate && (effect->flags & vst2::effFlagsCanReplacing) == 0)
        throw HostError("the plug-in has no replacing entry; use --accumulate");
    for (const std::string& s : o.settings) plugin.applySetting(s);
    plugin.sampleRate = static_cast<float>(inInfo.samplerate);
    plugin.blockSize = o.blockFrames;
    plugin.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, plugin.sampleRate);
    plugin.dispatch(vst2::effSetBlockSize, 0, o.blockFrames);
    plugin.dispatch(vst2::effMainsChanged, 0, 1);

    SF_INFO outInfo{};
    outInfo.channels = kChannels;
    outInfo.samplerate = inInfo.samplerate;
    outInfo.format = outputFormat(o.output, inInfo);
    const std::filesystem::path target(o.output);
    PartialFile partial{(target.parent_path() / ("." + target.filename().string() + ".partial-" + std::to_string(::getpid()))).string()};
    SoundFile out(partial.path, SFM_WRITE, outInfo);
    if (out.get() == nullptr) throw HostError("cannot write " + o.output + ": " + sf_strerror(nullptr));

    const auto frames = static_cast<std::size_t>(o.blockFrames);
    const int numIn = std::max(effect->numInputs, kChannels);
    const int numOut = std::max(effect->numOutputs, kChannels);
    std::vector<float> interleaved(frames * kChannels);
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(numIn), std::vector<float>(frames));
    std::vector<std::vector<float>> outputs(static_cast<std::size_t>(numOut), std::vector<float>(frames));
    std::vector<float*> inPointers, outPointers;
    for (auto& c : inputs) inPointers.push_back(c.data());
    for (auto& c : outputs) outPointers.push_back(c.data());

    const long totalIn = static_cast<long>(inInfo.frames);
    const long total = totalIn + o.tailFrames;
    const bool showProgress = isatty(STDERR_FILENO) != 0 && total > 10L * inInfo.samplerate;
    long fed = 0;
    long skipped = 0;
    long written = 0;
    const auto start = std::chrono::steady_clock::now();
    while (fed < total) {
        const auto n = static_cast<std::size_t>(std::min<long>(static_cast<long>(frames), total - fed));
        std::size_t got = 0;
        if (fed < totalIn) got = static_cast<std::size_t>(sf_readf_float(in.get(), interleaved.data(), static_cast<sf_count_t>(n)));
        std::fill(interleaved.begin() + static_cast<long>(got * kChannels), interleaved.begin() + static_cast<long>(n * kChannels), 0.0f);
        for (std::size_t i = 0; i < n; ++i) {
            inputs[0][i] = interleaved[i * 2];
            inputs[1][i] = interleaved[i * 2 + 1];
        }
        for (auto& c : outputs) std::fill(c.begin(), c.end(), 0.0f);
        if (o.accumulate)
            effect->process(effect, inPointers.data(), outPointers.data(), static_cast<std::int32_t>(n));
        else
            effect->processReplacing(effect, inPointers.data(), outPointers.data(), static_cast<std::int32_t>(n));
        const std::size_t drop = static_cast<std::size_t>(std::min<long>(o.skipFrames - skipped, static_cast<long>(n)));
        skipped += static_cast<long>(drop);
        for (std::size_t i = drop; i < n; ++i) {
            interleaved[(i - drop) * 2] = outputs[0][i];
            interleaved[(i - drop) * 2 + 1] = outputs[1][i];
        }
        const auto keep = static_cast<sf_count_t>(n - drop);
        if (keep > 0 && sf_writef_float(out.get(), interleaved.data(), keep) != keep)
            throw HostError("cannot write " + o.output + ": " + sf_strerror(out.get()));
        written += keep;
        fed += static_cast<long>(n);
        if (showProgress) progress(fed, total);
    }
    plugin.dispatch(vst2::effMainsChanged, 0, 0);
    if (showProgress) std::fputc('\n', stderr);
    if (!out.close()) throw HostError("cannot write " + o.output);
    std::error_code error;
    std::filesystem::rename(partial.path, target, error);
    if (error) throw HostError("cannot write " + o.output + ": " + error.message());
    partial.keep = true;

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The frames written with their own duration; the speed counts every frame processed, tail included.
    const double writtenSeconds = static_cast<double>(written) / inInfo.samplerate;
    const double processedSeconds = static_cast<double>(fed) / inInfo.samplerate;
    std::printf("rendered %ld frames (%.2f s of audio) into %s in %.3f s, %.0fx real time\n", written, writtenSeconds,
                o.output.c_str(), seconds, seconds > 0 ? processedSeconds / seconds : 0.0);
    return 0;
}

}  // namespace host
