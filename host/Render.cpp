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
// What a pipe adds to a refused input's message.
constexpr char kOnAPipe[] =
    " (it is a pipe, and libsndfile reads some kinds of file, FLAC among them, only where it can seek)";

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

// The stereo input, open for reading.
class Input {
public:
    explicit Input(const std::string& path)
        : name(path == "-" ? "standard input" : path), file_(openStereo(path, name, info_)) {}
    const SF_INFO& info() const { return info_; }
    SNDFILE* file() const { return file_.get(); }
    // The frame count the header promises; false where it gives none (a stream).
    bool lengthKnown() const { return info_.frames != SF_COUNT_MAX; }
    std::int64_t promised() const { return lengthKnown() ? info_.frames : 0; }

    const std::string name;  // for messages

private:
    static SNDFILE* openStereo(const std::string& path, const std::string& name, SF_INFO& info) {
        const int descriptor = path == "-" ? dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) throw HostError("cannot read " + name + ": " + std::strerror(errno));
        struct stat status {};
        const bool isPipe = fstat(descriptor, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
        SNDFILE* file = sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE);
        if (file == nullptr) {
            throw HostError("cannot read " + name + ": " + soundFileError(nullptr) + (isPipe ? kOnAPipe : ""));
        }
        if (info.channels != kChannels) {
            sf_close(file);
            throw HostError(name + " has " + std::to_string(info.channels) + " channels; render takes stereo files");
        }
        return file;
    }

    SF_INFO info_{};
    SoundFile file_;
};

// The output's kind of file and sample format, refused where it cannot go.
SF_INFO outputInfo(const RenderOptions& o, const OutputFile& output, const SF_INFO& input) {
    SF_INFO info{};
    info.channels = kChannels;
    info.samplerate = input.samplerate;
    info.format = outputFormat(o.output, output.name(), input);
    if (output.streamOnly() && !writesInOnePass(info))
        throw HostError("cannot write " + output.name() + ": it is " + output.kind() +
                        ", which takes only a file written in one pass, and " + kindName(info.format) +
                        " files go back to finish their header; FLAC streams");
    return info;
}

// Checks that the plug-in can render as asked, applies the settings and switches it on.
void preparePlugin(Plugin& plugin, const RenderOptions& o, int sampleRate) {
    const vst2::AEffect* effect = plugin.effect();
    if (effect->numInputs < kChannels || effect->numOutputs < kChannels)
        throw HostError("the plug-in has " + std::to_string(effect->numInputs) + " inputs and " +
                        std::to_string(effect->numOutputs) + " outputs; render needs 2 of each");
    plugin.checkProcessEntry(o.accumulate);
    const auto pins = static_cast<std::uint64_t>(effect->numInputs) + static_cast<std::uint64_t>(effect->numOutputs);
    const std::uint64_t bufferBytes = pins * static_cast<std::uint64_t>(o.blockFrames) * sizeof(float);
    if (bufferBytes > kMostBufferBytes)
        throw HostError("--block " + std::to_string(o.blockFrames) + " for the plug-in's " + std::to_string(pins) +
                        " pins needs " + std::to_string(bufferBytes >> 20) + " MiB of buffers; give a smaller --block");
    for (const Setting& s : o.settings) plugin.applySetting(s);
    plugin.sampleRate = static_cast<float>(sampleRate);
    plugin.blockSize = o.blockFrames;
    plugin.dispatch(vst2::effSetSampleRate, 0, 0, nullptr, plugin.sampleRate);
    plugin.dispatch(vst2::effSetBlockSize, 0, o.blockFrames);
    plugin.dispatch(vst2::effMainsChanged, 0, 1);
}

// One pin buffer per input and output of the plug-in, and the pointers it takes.
struct Pins {
    Pins(std::size_t count, std::size_t frames) : buffers(count, std::vector<float>(frames)) {
        for (auto& buffer : buffers) pointers.push_back(buffer.data());
    }
    std::vector<std::vector<float>> buffers;
    std::vector<float*> pointers;
};

// The block loop: the input (then --tail's silence) is fed to the plug-in a block at a time,
// processed, and written but for the first --skip frames.
class BlockLoop {
public:
    BlockLoop(const RenderOptions& o, const Plugin& plugin, const Input& input, SNDFILE* out, const SF_INFO& outInfo,
              const std::string& outputName)
        : o_(o),
          plugin_(plugin),
          input_(input),
          out_(out),
          outputName_(outputName),
          outputFormat_(outInfo.format),
          integerOutput_(!holdsFloat(outInfo.format)),
          frames_(static_cast<std::size_t>(o.blockFrames)),
          interleaved_(frames_ * kChannels),
          inputs_(static_cast<std::size_t>(plugin.effect()->numInputs), frames_),
          outputs_(static_cast<std::size_t>(plugin.effect()->numOutputs), frames_),
          tailLeft_(o.tailFrames),
          showProgress_(isatty(STDERR_FILENO) != 0 && input.lengthKnown() &&
                        input.promised() + o.tailFrames > 10LL * input.info().samplerate) {}

    void run() {
        while (reading_ || tailLeft_ > 0) {
            const std::size_t n = feed();
            if (n == 0) break;
            process(n);
            write(n);
            fed_ += static_cast<std::int64_t>(n);
            if (showProgress_) progress(fed_, input_.promised() + o_.tailFrames);
        }
    }

    // A bar on a terminal, for an input longer than ten seconds.
    bool showsProgress() const { return showProgress_; }
    std::int64_t fed() const { return fed_; }
    std::int64_t written() const { return written_; }
    // How an input that stopped short was kept, for the summary; empty when it was whole.
    const std::string& cutShort() const { return cutShort_; }

private:
    // Puts the next block of input, or of silence after it, into the plug-in's input pins; answers
    // its frame count, 0 at the end.
    std::size_t feed() {
        std::size_t got = 0;
        if (reading_) {
            got = static_cast<std::size_t>(
                sf_readf_float(input_.file(), interleaved_.data(), static_cast<sf_count_t>(frames_)));
            read_ += static_cast<std::int64_t>(got);
            if (got < frames_) {
                reading_ = false;
                inputEnded();
            }
        }
        std::size_t n = got;
        if (!reading_) {
            const auto silence =
                static_cast<std::size_t>(std::min<std::int64_t>(tailLeft_, static_cast<std::int64_t>(frames_ - got)));
            std::fill(interleaved_.begin() + static_cast<long>(got * kChannels),
                      interleaved_.begin() + static_cast<long>((got + silence) * kChannels), 0.0f);
            tailLeft_ -= static_cast<std::int64_t>(silence);
            n += silence;
        }
        for (std::size_t i = 0; i < n; ++i) {
            inputs_.buffers[0][i] = interleaved_[i * 2];
            inputs_.buffers[1][i] = interleaved_[i * 2 + 1];
        }
        return n;
    }

    // The header's count is a promise to check, never a length to fill: the data ends where it ends.
    void inputEnded() {
        const bool error = sf_error(input_.file()) != SF_ERR_NO_ERROR;
        const bool early = input_.lengthKnown() && read_ < input_.promised();
        if (!error && !early) return;
        const std::string read = std::to_string(read_);
        const std::string promised = std::to_string(input_.promised());
        std::string what = input_.name + " stops at frame " + read;
        if (early) what += " of the " + promised + " its header promises";
        if (error) what += " (" + soundFileError(input_.file()) + ")";
        if (!o_.keepTruncated) throw HostError(what + "; --keep-truncated renders the " + read + " frames read");
        cutShort_ = early ? ", kept " + read + " of " + promised + " input frames" : ", input cut short by an error";
    }

    void process(std::size_t n) {
        for (auto& c : outputs_.buffers) std::fill(c.begin(), c.end(), 0.0f);
        plugin_.process(o_.accumulate, inputs_.pointers.data(), outputs_.pointers.data(), static_cast<std::int32_t>(n));
    }

    // Writes the block's output pins, but for what is left of --skip.
    void write(std::size_t n) {
        const auto drop =
            static_cast<std::size_t>(std::min<std::int64_t>(o_.skipFrames - skipped_, static_cast<std::int64_t>(n)));
        skipped_ += static_cast<std::int64_t>(drop);
        for (std::size_t i = drop; i < n; ++i) {
            for (std::size_t c = 0; c < kChannels; ++c) {
                const float sample = outputs_.buffers[c][i];
                if (integerOutput_ && !(sample >= -1.0f && sample <= 1.0f))
                    refuseSample(sample, written_ + static_cast<std::int64_t>(i - drop), c);
                interleaved_[(i - drop) * kChannels + c] = sample;
            }
        }
        const auto keep = static_cast<sf_count_t>(n - drop);
        if (keep > 0 && sf_writef_float(out_, interleaved_.data(), keep) != keep)
            throw HostError("cannot write " + outputName_ + ": " + soundFileError(out_));
        written_ += keep;
    }

    // Integers hold -1 to 1; libsndfile would fail on anything else without saying why.
    [[noreturn]] void refuseSample(float sample, std::int64_t frame, std::size_t channel) const {
        char value[32];
        std::snprintf(value, sizeof value, "%g", static_cast<double>(sample));
        throw HostError("cannot write " + outputName_ + ": a " + kindName(outputFormat_) +
                        " file holds integer samples from -1 to 1, and the plug-in's output has " + value +
                        " at frame " + std::to_string(frame) + " (" + kChannelNames[channel] +
                        "); name a .wav file, which vst2-host writes as float, to keep such samples");
    }

    const RenderOptions& o_;
    const Plugin& plugin_;
    const Input& input_;
    SNDFILE* out_;
    const std::string& outputName_;
    const int outputFormat_;
    const bool integerOutput_;
    const std::size_t frames_;
    std::vector<float> interleaved_;
    Pins inputs_, outputs_;
    bool reading_ = true;
    std::int64_t read_ = 0;
    std::int64_t tailLeft_;
    std::int64_t fed_ = 0;
    std::int64_t skipped_ = 0;
    std::int64_t written_ = 0;
    const bool showProgress_;
    std::string cutShort_;
};

// The frames written with their own duration; the speed counts every frame processed, tail included.
std::string summary(const BlockLoop& blocks, int sampleRate, const std::string& outputName, double seconds) {
    const double writtenSeconds = static_cast<double>(blocks.written()) / sampleRate;
    const double processedSeconds = static_cast<double>(blocks.fed()) / sampleRate;
    return "rendered " + std::to_string(blocks.written()) + " frames (" + decimals(writtenSeconds, 2) +
           " s of audio) into " + outputName + " in " + decimals(seconds, 3) + " s, " +
           decimals(seconds > 0 ? processedSeconds / seconds : 0.0, 0) + "x real time" + blocks.cutShort();
}

// The work: runs in the supervised child; answers 0 once the output is complete and closed.
int render(const RenderOptions& o, OutputFile& output) {
    const Input input(o.input);
    SF_INFO outInfo = outputInfo(o, output, input.info());
    Plugin plugin(o.plugin);
    preparePlugin(plugin, o, input.info().samplerate);
    SoundFile out(sf_open_fd(output.open(), SFM_WRITE, &outInfo, SF_FALSE));
    if (out.get() == nullptr) throw HostError("cannot write " + output.name() + ": " + soundFileError(nullptr));

    BlockLoop blocks(o, plugin, input, out.get(), outInfo, output.name());
    const auto start = std::chrono::steady_clock::now();
    blocks.run();
    plugin.dispatch(vst2::effMainsChanged, 0, 0);
    if (blocks.showsProgress()) std::fputc('\n', stderr);
    if (!out.close()) throw HostError("cannot write " + output.name() + ": " + soundFileError(nullptr));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setReport(summary(blocks, input.info().samplerate, output.name(), seconds));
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
