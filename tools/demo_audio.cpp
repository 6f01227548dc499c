// SPDX-License-Identifier: MIT
// The demo's audio: writes its test signal and checks what the plug-in made of it.
//   demo_audio signal OUT.wav                 2 s of 440 Hz left, 660 Hz right, 32-bit float
//   demo_audio check IN.wav MONO.wav PASS.wav  left equals right in MONO; PASS equals IN bit for bit
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Generates or verifies the demo's stereo audio, and main picks the mode from the first argument.
// signal writes two seconds of sine tones, interleaved left then right, as a 32-bit float WAV at
// kRate. check loads three stereo files through read. It compares the plug-in's mono output with
// the average of the input channels, and its pass-through output with the input byte for byte.
// Each mode returns 0 on success and 1 on any failure.
constexpr int kRate = 48000;
constexpr int kSeconds = 2;
constexpr double kPi = 3.14159265358979323846;

// Fills samples with every frame, interleaved at two floats per frame, and rejects any file that
// is not two-channel.
bool read(const char* path, std::vector<float>& samples) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr || info.channels != 2) {
        std::fprintf(stderr, "demo_audio: cannot read %s as stereo\n", path);
        if (file != nullptr) sf_close(file);
        return false;
    }
    samples.resize(static_cast<std::size_t>(info.frames) * 2);
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return true;
}

int signal(const char* path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "demo_audio: cannot write %s\n", path);
        return 1;
    }
    // Interleaved stereo: 48000 × 2 s × 2 channels gives 192000 floats, or 96000 frames.
    std::vector<float> frames(static_cast<std::size_t>(kRate) * kSeconds * 2);
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        const double t = static_cast<double>(i) / kRate;
        frames[i * 2] = static_cast<float>(0.5 * std::sin(2 * kPi * 440 * t));
        frames[i * 2 + 1] = static_cast<float>(0.5 * std::sin(2 * kPi * 660 * t));
    }
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / 2));
    sf_close(file);
    std::printf("signal: %s, %d s of 440 Hz (left) and 660 Hz (right) at %d Hz\n", path, kSeconds, kRate);
    return 0;
}

int check(const char* inPath, const char* monoPath, const char* passPath) {
    std::vector<float> in, mono, pass;
    if (!read(inPath, in) || !read(monoPath, mono) || !read(passPath, pass)) return 1;
    bool ok = true;
    std::size_t monoDiffer = 0;
    double monoError = 0;
    for (std::size_t i = 0; i + 1 < mono.size(); i += 2) {
        // Compares bit patterns rather than values, so 0.0 against -0.0 counts as a differing
        // frame.
        if (std::memcmp(&mono[i], &mono[i + 1], sizeof(float)) != 0) ++monoDiffer;
        // Only frames present in both files add to the error, and a length mismatch is caught
        // separately below.
        if (i + 1 < in.size()) monoError = std::fmax(monoError, std::fabs(mono[i] - (in[i] + in[i + 1]) / 2));
    }
    std::printf("mono:         %s: %zu frames, left equals right in %zu of them, largest distance from (L+R)/2: %g\n",
                monoPath, mono.size() / 2, mono.size() / 2 - monoDiffer, monoError);
    ok = ok && monoDiffer == 0 && mono.size() == in.size() && monoError < 1e-6;
    // The size test runs first, so memcmp never reads past the end of a shorter pass buffer.
    const bool same = pass.size() == in.size() && std::memcmp(pass.data(), in.data(), in.size() * sizeof(float)) == 0;
    std::printf("pass-through: %s: %s the input bit for bit\n", passPath, same ? "equals" : "DIFFERS FROM");
    ok = ok && same;
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "signal") return signal(argv[2]);
    if (argc == 5 && std::string(argv[1]) == "check") return check(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: demo_audio signal OUT.wav | demo_audio check IN.wav MONO.wav PASS.wav\n");
    // A usage error returns 64, which keeps it apart from the 1 that a failed check returns.
    return 64;
}
