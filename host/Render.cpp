// SPDX-License-Identifier: MIT
// `render`: a stereo file through the plug-in, in calls of a fixed frame count, into a file that
// appears under its name only once it is complete. The plug-in runs in a supervised child process.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Commands.h"
#include "OutputFile.h"
#include "Plugin.h"
#include "Supervisor.h"

namespace host {
namespace {

constexpr int kChannels = 2;
constexpr const char* kChannelNames[kChannels] = {"left", "right"};
// More than this for the plug-in's pin buffers is a mistake in --block, not a render.
constexpr std::uint64_t kMostBufferBytes = std::uint64_t{1} << 30;

int majorFormatFor(const std::string& path, int inputFormat) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".wav") return SF_FORMAT_WAV;
    if (ext == ".flac") return SF_FORMAT_FLAC;
    if (ext == ".aif" || ext == ".aiff") return SF_FORMAT_AIFF;
    return inputFormat & SF_FORMAT_TYPEMASK;
}

// Float where the container holds it, else the input's own sample format, else 24-bit.
int outputFormat(const std::string& path, const std::string& name, const SF_INFO& input) {
    const int major = majorFormatFor(path, input.format);
    SF_INFO probe{};
    probe.channels = kChannels;
    probe.samplerate = input.samplerate;
    for (int subtype : {int{SF_FORMAT_FLOAT}, input.format & SF_FORMAT_SUBMASK, int{SF_FORMAT_PCM_24}}) {
        probe.format = major | subtype;
        if (sf_format_check(&probe)) return probe.format;
    }
    throw HostError("cannot write " + name + ": no sample format for that kind of file");
}

bool holdsFloat(int format) {
    const int subtype = format & SF_FORMAT_SUBMASK;
    return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
}

// "FLAC", "WAV", ...: the first word of libsndfile's name for the kind of file.
std::string kindName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr)
        return "format " + std::to_string(info.format >> 16);
    const std::string name = info.name;
    return name.substr(0, name.find(' '));
}

// libsndfile's message without its "Error : " and its full stop.
std::string soundFileError(SNDFILE* file) {
    std::string text = sf_strerror(file);
    for (const char* prefix : {"Error : ", "System error : "})
        if (text.rfind(prefix, 0) == 0) text.erase(0, std::strlen(prefix));
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Whether libsndfile writes this kind of file in one pass, asked of libsndfile on a pipe of our own.
bool writesInOnePass(SF_INFO info) {
    int ends[2];
    if (pipe(ends) != 0) return true;  // the real open will tell
    SNDFILE* probe = sf_open_fd(ends[1], SFM_WRITE, &info, SF_FALSE);
    const bool streams = probe != nullptr;
    if (probe != nullptr) sf_close(probe);
    close(ends[0]);
    close(ends[1]);
    return streams;
}

class SoundFile {
public:
    explicit SoundFile(SNDFILE* file) : file_(file) {}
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

std::string decimals(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

void progress(std::int64_t done, std::int64_t total) {
    if (total <= 0) return;
    done = std::min(done, total);
    constexpr int kWidth = 40;
    const int filled = static_cast<int>(kWidth * done / total);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                 std::string(static_cast<std::size_t>(kWidth - filled), ' ').c_str(),
                 static_cast<int>(100 * done / total));
}

// The work: runs in the supervised child; answers 0 once the output is complete and closed.
int render(const RenderOptions& o, OutputFile& output) {
    const bool fromStandardInput = o.input == "-";
    const std::string inputName = fromStandardInput ? "standard input" : o.input;
    const int inputDescriptor = fromStandardInput ? dup(STDIN_FILENO) : ::open(o.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (inputDescriptor < 0) throw HostError("cannot read " + inputName + ": " + std::strerror(errno));
    struct stat inputStat {};
    const bool inputIsPipe =
        fstat(inputDescriptor, &inputStat) == 0 && (S_ISFIFO(inputStat.st_mode) || S_ISSOCK(inputStat.st_mode));
    SF_INFO inInfo{};
    SoundFile in(sf_open_fd(inputDescriptor, SFM_READ, &inInfo, SF_TRUE));
    if (in.get() == nullptr)
        throw HostError(
            "cannot read " + inputName + ": " + soundFileError(nullptr) +
            (inputIsPipe
                 ? " (it is a pipe, and libsndfile reads some kinds of file, FLAC among them, only where it can seek)"
                 : ""));
    if (inInfo.channels != kChannels)
        throw HostError(inputName + " has " + std::to_string(inInfo.channels) + " channels; render takes stereo files");

    SF_INFO outInfo{};
    outInfo.channels = kChannels;
    outInfo.samplerate = inInfo.samplerate;
    outInfo.format = outputFormat(o.output, output.name(), inInfo);
    if (output.streamOnly() && !writesInOnePass(outInfo))
        throw HostError("cannot write " + output.name() + ": it is " + output.kind() +
                        ", which takes only a file written in one pass, and " + kindName(outInfo.format) +
                        " files go back to finish their header; FLAC streams");
    const bool integerOutput = !holdsFloat(outInfo.format);

    Plugin plugin(o.plugin);
    vst2::AEffect* effect = plugin.effect();
    if (effect->numInputs < kChannels || effect->numOutputs < kChannels)
        throw HostError("the plug-in has " + std::to_string(effect->numInputs) + " inputs and " +
                        std::to_string(effect->numOutputs) + " outputs; render needs 2 of each");
    plugin.checkProcessEntry(o.accumulate);
    const auto frames = static_cast<std::size_t>(o.blockFrames);
    const auto numIn = static_cast<std::size_t>(effect->numInputs);
    const auto numOut = static_cast<std::size_t>(effect->numOutputs);
    const std::uint64_t bufferBytes = (numIn + numOut) * frames * sizeof(float);
    if (bufferBytes > kMostBufferBytes)
        throw HostError("--block " + std::to_string(o.blockFrames) + " for the plug-in's " +
                        std::to_string(numIn + numOut) + " pins needs " + std::to_string(bufferBytes >> 20) +
                        " MiB of buffers; give a smaller --block");
    for (const Setting& s : o.settings) plugin.applySetting(s);
    plugin.sampleRate = static_cast<float>(inInfo.samplerate);
    plugin.blockSize = o.blockFrames;
    plugin.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, plugin.sampleRate);
    plugin.dispatch(vst2::effSetBlockSize, 0, o.blockFrames);
    plugin.dispatch(vst2::effMainsChanged, 0, 1);

    SoundFile out(sf_open_fd(output.open(), SFM_WRITE, &outInfo, SF_FALSE));
    if (out.get() == nullptr) throw HostError("cannot write " + output.name() + ": " + soundFileError(nullptr));

    std::vector<float> interleaved(frames * kChannels);
    std::vector<std::vector<float>> inputs(numIn, std::vector<float>(frames));
    std::vector<std::vector<float>> outputs(numOut, std::vector<float>(frames));
    std::vector<float*> inPointers, outPointers;
    for (auto& c : inputs) inPointers.push_back(c.data());
    for (auto& c : outputs) outPointers.push_back(c.data());

    // The header's count is a promise to check, never a length to fill: the data ends where it ends.
    const bool lengthKnown = inInfo.frames != SF_COUNT_MAX;
    const std::int64_t promised = lengthKnown ? inInfo.frames : 0;
    const bool showProgress =
        isatty(STDERR_FILENO) != 0 && lengthKnown && promised + o.tailFrames > 10LL * inInfo.samplerate;
    std::string cutShort;
    auto inputEnds = [&](std::int64_t read) {
        const bool error = sf_error(in.get()) != SF_ERR_NO_ERROR;
        const bool early = lengthKnown && read < promised;
        if (!error && !early) return;
        std::string what = inputName + " stops at frame " + std::to_string(read);
        if (early) what += " of the " + std::to_string(promised) + " its header promises";
        if (error) what += " (" + soundFileError(in.get()) + ")";
        if (!o.keepTruncated)
            throw HostError(what + "; --keep-truncated renders the " + std::to_string(read) + " frames read");
        cutShort = early ? ", kept " + std::to_string(read) + " of " + std::to_string(promised) + " input frames"
                         : ", input cut short by an error";
    };

    bool reading = true;
    std::int64_t read = 0;
    std::int64_t tailLeft = o.tailFrames;
    std::int64_t fed = 0;
    std::int64_t skipped = 0;
    std::int64_t written = 0;
    const auto start = std::chrono::steady_clock::now();
    while (reading || tailLeft > 0) {
        std::size_t got = 0;
        if (reading) {
            got =
                static_cast<std::size_t>(sf_readf_float(in.get(), interleaved.data(), static_cast<sf_count_t>(frames)));
            read += static_cast<std::int64_t>(got);
            if (got < frames) {
                reading = false;
                inputEnds(read);
            }
        }
        std::size_t n = got;
        if (!reading) {
            const auto silence =
                static_cast<std::size_t>(std::min<std::int64_t>(tailLeft, static_cast<std::int64_t>(frames - got)));
            std::fill(interleaved.begin() + static_cast<long>(got * kChannels),
                      interleaved.begin() + static_cast<long>((got + silence) * kChannels), 0.0f);
            tailLeft -= static_cast<std::int64_t>(silence);
            n += silence;
        }
        if (n == 0) break;
        for (std::size_t i = 0; i < n; ++i) {
            inputs[0][i] = interleaved[i * 2];
            inputs[1][i] = interleaved[i * 2 + 1];
        }
        for (auto& c : outputs) std::fill(c.begin(), c.end(), 0.0f);
        plugin.process(o.accumulate, inPointers.data(), outPointers.data(), static_cast<std::int32_t>(n));
        const auto drop =
            static_cast<std::size_t>(std::min<std::int64_t>(o.skipFrames - skipped, static_cast<std::int64_t>(n)));
        skipped += static_cast<std::int64_t>(drop);
        for (std::size_t i = drop; i < n; ++i) {
            for (std::size_t c = 0; c < kChannels; ++c) {
                const float sample = outputs[c][i];
                // Integers hold -1 to 1; libsndfile would fail on anything else without saying why.
                if (integerOutput && !(sample >= -1.0f && sample <= 1.0f)) {
                    char value[32];
                    std::snprintf(value, sizeof value, "%g", static_cast<double>(sample));
                    throw HostError("cannot write " + output.name() + ": a " + kindName(outInfo.format) +
                                    " file holds integer samples from -1 to 1, and the plug-in's output has " + value +
                                    " at frame " + std::to_string(written + static_cast<std::int64_t>(i - drop)) +
                                    " (" + kChannelNames[c] +
                                    "); name a .wav file, which vst2-host writes as float, to keep such samples");
                }
                interleaved[(i - drop) * kChannels + c] = sample;
            }
        }
        const auto keep = static_cast<sf_count_t>(n - drop);
        if (keep > 0 && sf_writef_float(out.get(), interleaved.data(), keep) != keep)
            throw HostError("cannot write " + output.name() + ": " + soundFileError(out.get()));
        written += keep;
        fed += static_cast<std::int64_t>(n);
        if (showProgress) progress(fed, promised + o.tailFrames);
    }
    plugin.dispatch(vst2::effMainsChanged, 0, 0);
    if (showProgress) std::fputc('\n', stderr);
    if (!out.close()) throw HostError("cannot write " + output.name() + ": " + soundFileError(nullptr));

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The frames written with their own duration; the speed counts every frame processed, tail included.
    const double writtenSeconds = static_cast<double>(written) / inInfo.samplerate;
    const double processedSeconds = static_cast<double>(fed) / inInfo.samplerate;
    setReport("rendered " + std::to_string(written) + " frames (" + decimals(writtenSeconds, 2) + " s of audio) into " +
              output.name() + " in " + decimals(seconds, 3) + " s, " +
              decimals(seconds > 0 ? processedSeconds / seconds : 0.0, 0) + "x real time" + cutShort);
    return 0;
}

}  // namespace

int runRender(const RenderOptions& o) {
    OutputFile output(o.output, {{"input", o.input}, {"plug-in", o.plugin}});
    const WorkResult result = supervise(o.plugin, [&] { return render(o, output); });
    if (result.exitCode != 0) return result.exitCode;
    output.commit();
    std::fprintf(output.isStandardOutput() ? stderr : stdout, "%s\n", result.report.c_str());
    return 0;
}

}  // namespace host
