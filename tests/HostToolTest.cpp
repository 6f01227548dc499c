// SPDX-License-Identifier: MIT
// The bundled host, run as a user runs it: files in, files out, messages and exit codes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <png.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BlockFrames.h"
#include "EditorArtwork.h"

namespace fs = std::filesystem;

namespace {

// The plug-in's delay: output frame g carries input frame g minus this many frames.
constexpr int kLagFrames = testhost::kBlockFrames;
constexpr int kRate = 44100;

struct CommandRun {
    int status;
    std::string output;  // standard output and error together, unless `streams` sends them elsewhere
};

// The host with `arguments` and the shell's redirections `streams`; what then reaches the shell's
// standard output is read through a pipe.
CommandRun run(const std::string& arguments, const std::string& streams = "2>&1") {
    // The line runs through the shell, so streams may redirect either stream; with the default
    // 2>&1 the pipe carries messages and output together.
    const std::string command = std::string(VST2_HOST_PATH) + " " + arguments + " " + streams;
    CommandRun result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    // Reads in chunks until end of file, so binary output such as audio on standard output is kept
    // byte for byte.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = pclose(pipe);
    // A host killed by a signal, or a command that never started, reports -1 so it can't pass as a
    // normal exit.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes make a path containing spaces one word to the shell.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// One of the small plug-ins that misbehave on purpose, by name.
std::string hostile(const std::string& name) { return quoted(fs::path(HOSTILE_PLUGIN_DIR) / (name + ".so")); }

class HostTool : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep concurrent runs and tests out of each other's
        // directories; clearing it first removes anything an earlier run left.
        dir = fs::temp_directory_path() / ("tavrin-host-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // channels × frames of a signal whose left and right differ in every frame.
    fs::path writeSignal(const std::string& name, int channels, int frames,
                         int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
        const fs::path path = dir / name;
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = channels;
        info.format = format;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
        std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[static_cast<std::size_t>(i) * channels + c] =
                    static_cast<float>(0.4 * std::sin(0.01 * i * (c + 1)) + 0.05 * c);
        // Samples are interleaved frame by frame, as libsndfile expects.
        sf_writef_float(file, samples.data(), frames);
        sf_close(file);
        return path;
    }
    // To the end of the data: a FLAC streamed through a pipe leaves its header's count open.
    static std::vector<float> read(const fs::path& path, SF_INFO* infoOut = nullptr) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (file == nullptr) return {};
        // Reads 4096 frames at a time until none come back, instead of trusting the header's frame
        // count; a file that won't open gives no samples.
        std::vector<float> samples, block(4096 * static_cast<std::size_t>(info.channels));
        for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0;)
            samples.insert(samples.end(), block.begin(), block.begin() + n * info.channels);
        sf_close(file);
        if (infoOut != nullptr) *infoOut = info;
        return samples;
    }
    std::vector<fs::path> files() const {
        std::vector<fs::path> found;
        // Names only, so listings taken before and after a run can be compared.
        for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
        return found;
    }

    fs::path dir;
    const std::string plugin = TAVRIN_PLUGIN_PATH;
};

// The same arithmetic as exactFold: add in double, halve, then round once to float.
float fold(float l, float r) { return static_cast<float>((static_cast<double>(l) + r) / 2); }

}  // namespace

TEST_F(HostTool, RenderFoldsToMonoTwoThousandFramesLateAtAnyBlockSize) {
    const int frames = 10000;
    const fs::path in = writeSignal("in.wav", 2, frames);
    const std::vector<float> input = read(in);
    // 1 and 3000 do not divide 2048, and 8192 spans several blocks, so the output must not depend
    // on how the host cuts the stream.
    for (int block : {1, 64, 512, 3000, 8192}) {
        const fs::path out = dir / ("mono-" + std::to_string(block) + ".wav");
        const CommandRun r = run("render " + plugin + " " + quoted(in) + " " + quoted(out) + " --set 0=1 --block " +
                                 std::to_string(block));
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("rendered 10000 frames"), std::string::npos) << r.output;
        const std::vector<float> output = read(out);
        ASSERT_EQ(output.size(), input.size());
        for (int g = 0; g < frames; ++g) {
            // Interleaved stereo: frame g's left sample is at 2g and its right at 2g + 1.
            const std::size_t o = static_cast<std::size_t>(g) * 2;
            // Only whole blocks of 2048 have come through by the end.
            if (g < kLagFrames || g - kLagFrames >= frames / kLagFrames * kLagFrames) {
                // The first 2048 output frames come before any input has passed through; the
                // second condition excludes input frames from 8192 (10000 / 2048 × 2048) onward,
                // past the last whole block.
                ASSERT_EQ(output[o], 0.0f) << block << ":" << g;
                continue;
            }
            // Output frame 2048 carries input frame 0, so frame g reads input frame g - 2048.
            const std::size_t i = static_cast<std::size_t>(g - kLagFrames) * 2;
            const float expected = fold(input[i], input[i + 1]);
            ASSERT_EQ(output[o], expected) << block << ":" << g;
            ASSERT_EQ(output[o + 1], expected) << block << ":" << g;
        }
    }
}

TEST_F(HostTool, TailAndSkipAlignTheOutputWithItsInput) {
    const fs::path in = writeSignal("in.wav", 2, 5000);
    const fs::path out = dir / "aligned.wav";
    const CommandRun r =
        run("render " + plugin + " " + quoted(in) + " " + quoted(out) + " --set 0=0 --tail 2048 --skip 2048");
    ASSERT_EQ(r.status, 0) << r.output;
    // The summary's duration is the one of the frames written, not of the 7048 processed.
    EXPECT_NE(r.output.find("rendered 5000 frames (0.11 s of audio)"), std::string::npos) << r.output;
    SF_INFO info{};
    const std::vector<float> output = read(out, &info);
    EXPECT_EQ(info.samplerate, kRate);
    // The input WAV's float samples keep their format in the output.
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    const std::vector<float> input = read(in);
    ASSERT_EQ(output.size(), input.size());
    // 5000 frames are not whole blocks: the last 5000 - 4096 frames are still inside the plug-in.
    for (std::size_t i = 0; i < 4096 * 2; ++i) ASSERT_EQ(output[i], input[i]) << i;
}

TEST_F(HostTool, AccumulatingAddsToSilenceAsReplacingWrites) {
    const fs::path in = writeSignal("in.wav", 2, 6000);
    // Block 100 does not divide 2048, so host blocks straddle the plug-in's block edges in both
    // runs.
    const CommandRun replacing =
        run("render " + plugin + " " + quoted(in) + " " + quoted(dir / "r.wav") + " --block 100");
    // --accumulate drives process, which adds into output buffers the host has zeroed; the two
    // files must match float for float.
    const CommandRun accumulating =
        run("render " + plugin + " " + quoted(in) + " " + quoted(dir / "a.wav") + " --block 100 --accumulate");
    ASSERT_EQ(replacing.status, 0) << replacing.output;
    ASSERT_EQ(accumulating.status, 0) << accumulating.output;
    EXPECT_EQ(read(dir / "a.wav"), read(dir / "r.wav"));
}

TEST_F(HostTool, KeepsTheInputsKindOfFile) {
    const fs::path flac = writeSignal("in.flac", 2, 3000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const fs::path aiff = writeSignal("in.aiff", 2, 3000, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
    // The 16-bit FLAC keeps its format, while the 24-bit AIFF comes out as float AIFF.
    struct {
        fs::path in;
        std::string out;
        int format;
    } cases[] = {{flac, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                 {aiff, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT}};
    for (const auto& c : cases) {
        const CommandRun r = run("render " + plugin + " " + quoted(c.in) + " " + quoted(dir / c.out) +
                                 " --set 0=0 --tail 2048 --skip 2048");
        ASSERT_EQ(r.status, 0) << r.output;
        SF_INFO info{};
        const std::vector<float> output = read(dir / c.out, &info);
        EXPECT_EQ(info.format, c.format) << c.out;
        // 3000 frames × 2 channels; the tail and the skip of 2048 cancel out.
        EXPECT_EQ(output.size(), 6000u);
    }
}

TEST_F(HostTool, BadInputGetsOneLineAndLeavesNoFile) {
    const fs::path stereo = writeSignal("stereo.wav", 2, 1000);
    const fs::path mono = writeSignal("mono.wav", 1, 1000);
    const fs::path six = writeSignal("six.wav", 6, 1000);
    const fs::path garbage = dir / "garbage.wav";
    {
        // A text file with a .wav name, which is neither a library nor audio.
        std::FILE* f = std::fopen(garbage.c_str(), "w");
        std::fputs("not audio", f);
        std::fclose(f);
    }
    const std::string out = quoted(dir / "out.wav");
    struct {
        const char* name;
        std::string arguments;
        const char* message;
    } cases[] = {
        {"missing library", "render " + quoted(dir / "none.so") + " " + quoted(stereo) + " " + out, "cannot load"},
        {"not a library", "render " + quoted(garbage) + " " + quoted(stereo) + " " + out, "cannot load"},
        {"no entry point", "render " + hostile("NotAPlugin") + " " + quoted(stereo) + " " + out,
         "no VSTPluginMain or main"},
        {"refusing plug-in", "render " + hostile("RefusesAnyHost") + " " + quoted(stereo) + " " + out, "refused"},
        {"mono input", "render " + plugin + " " + quoted(mono) + " " + out, "1 channels"},
        {"six channels", "render " + plugin + " " + quoted(six) + " " + out, "6 channels"},
        {"unreadable input", "render " + plugin + " " + quoted(garbage) + " " + out, "cannot read"},
        {"missing input", "render " + plugin + " " + quoted(dir / "nothing.wav") + " " + out, "cannot read"},
        {"unwritable output", "render " + plugin + " " + quoted(stereo) + " " + quoted(dir / "no-such-dir" / "out.wav"),
         "cannot write"},
        {"parameter out of range", "render " + plugin + " " + quoted(stereo) + " " + out + " --set 1=0.5",
         "out of range"},
        {"negative parameter", "render " + plugin + " " + quoted(stereo) + " " + out + " --set -1=0.5", "out of range"},
        {"malformed setting", "render " + plugin + " " + quoted(stereo) + " " + out + " --set 0", "INDEX=VALUE"},
        {"block of zero", "render " + plugin + " " + quoted(stereo) + " " + out + " --block 0", "--block"},
        {"negative block", "render " + plugin + " " + quoted(stereo) + " " + out + " --block -4", "--block"},
        {"block not a number", "render " + plugin + " " + quoted(stereo) + " " + out + " --block x", "whole number"},
        {"unknown option", "info --bogus", "unknown option"},
        {"unknown command", "play " + plugin, "unknown command"},
    };
    // Taken after every input is written, so any file that appears later is one the host left
    // behind.
    const auto before = files();
    for (const auto& c : cases) {
        const CommandRun r = run(c.arguments);
        // Each failure must exit non-zero with a single line that starts with "vst2-host: " and
        // holds the expected words, and must leave no output file, not even a partial one.
        EXPECT_NE(r.status, 0) << c.name;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
        EXPECT_EQ(r.output.find("vst2-host: "), 0u) << c.name << ": " << r.output;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << c.name;
        EXPECT_EQ(files(), before) << c.name << ": no output, finished or partial";
    }
}

TEST_F(HostTool, InfoDescribesThePlugin) {
    const CommandRun text = run("info");
    ASSERT_EQ(text.status, 0) << text.output;
    for (const char* expected : {"Tavrin", "'TvRk' (1417040491)", "HasEditor CanMono CanReplacing (25)", "Input #2",
                                 "Mono Pressed = 1.00", "program 0       Init", "sendVstEvents receiveVstEvents"})
        EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
    const CommandRun json = run("info " + plugin + " --json");
    ASSERT_EQ(json.status, 0) << json.output;
    for (const char* expected : {"\"uniqueId\": \"TvRk\"", "\"vstVersion\": 2300", "\"name\": \"Mono Pressed\"",
                                 "\"display\": \"1.00\"", "\"programs\": [\"Init\"]", "\"bypass\": 0"})
        EXPECT_NE(json.output.find(expected), std::string::npos) << expected << "\n" << json.output;
    // Parsing the whole output shows standard output holds the JSON and nothing else.
    const nlohmann::json parsed = nlohmann::json::parse(json.output);
    EXPECT_EQ(parsed["name"], "Tavrin");
    EXPECT_EQ(parsed["numParams"], 1);
    EXPECT_EQ(parsed["parameters"][0]["name"], "Mono Pressed");
    EXPECT_EQ(parsed["parameters"][0]["value"], 1.0);
    EXPECT_EQ(parsed["inputs"].size(), 2u);
}

// Many plug-ins print on standard output; what they print goes to standard error, never into the
// audio or the JSON the host writes there.
TEST_F(HostTool, APluginsPrintingStaysOutOfTheHostsOutput) {
    const std::string printing = hostile("PrintsToStdout");
    const int frames = 20000;
    // 20000 frames in blocks of 256 take 79 process calls (78 full blocks and one of 32), so the
    // last line shows every call was printed.
    const char* printed[] = {"Hostile: main\n", "Hostile: opened\n", "Hostile: process call 1\n",
                             "Hostile: process call 79\n"};
    auto expectPrinted = [&](const std::string& text) {
        for (const char* line : printed) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    };
    // Once with a WAV input and once with a FLAC one; the output written to standard output has
    // the same kind as the input.
    for (const std::string kind : {"wav", "flac"}) {
        SCOPED_TRACE(kind);
        const fs::path in =
            writeSignal("in." + kind, 2, frames,
                        kind == "wav" ? SF_FORMAT_WAV | SF_FORMAT_FLOAT : SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        const fs::path named = dir / ("named." + kind);
        const fs::path redirected = dir / ("redirected." + kind);
        const CommandRun toName = run("render " + printing + " " + quoted(in) + " " + quoted(named) + " --block 256");
        // Redirections apply left to right: 2>&1 sends standard error to the pipe, then > sends
        // standard output to the file, so the pipe gets only what went to standard error.
        const CommandRun toFile =
            run("render " + printing + " " + quoted(in) + " - --block 256", "2>&1 >" + quoted(redirected));
        ASSERT_EQ(toName.status, 0) << toName.output;
        ASSERT_EQ(toFile.status, 0) << toFile.output;
        // Matching the file written by name byte for byte shows none of the plug-in's printing
        // reached standard output.
        EXPECT_TRUE(bytesOf(redirected) == bytesOf(named)) << "standard output holds the audio alone";
        expectPrinted(toName.output);
        expectPrinted(toFile.output);
    }

    // A pipe takes FLAC streamed, whose header differs from a file's; the samples do not.
    const CommandRun piped =
        run("render " + printing + " " + quoted(dir / "in.flac") + " - --block 256", "2>" + quoted(dir / "piped.txt"));
    ASSERT_EQ(piped.status, 0) << bytesOf(dir / "piped.txt");
    // Written to disk so libsndfile can read it; read goes past the open frame count in the
    // header.
    writeBytes(dir / "piped.flac", piped.output);
    const std::vector<float> samples = read(dir / "piped.flac");
    // 20000 frames × 2 channels.
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(frames) * 2);
    EXPECT_TRUE(samples == read(dir / "named.flac"));
    expectPrinted(bytesOf(dir / "piped.txt"));

    // Standard error goes to a file, leaving only the JSON in the pipe for the parser.
    const CommandRun json = run("info " + printing + " --json", "2>" + quoted(dir / "info.txt"));
    ASSERT_EQ(json.status, 0) << bytesOf(dir / "info.txt");
    EXPECT_EQ(nlohmann::json::parse(json.output)["name"], "Hostile") << json.output;
    for (const char* line : {"Hostile: main\n", "Hostile: opened\n"})
        EXPECT_NE(bytesOf(dir / "info.txt").find(line), std::string::npos) << line;
}

// A plug-in nobody here wrote, from Debian's packages.
TEST_F(HostTool, DrivesAPluginFromElsewhere) {
    // The Debian package's install path; the test is skipped when the file is absent.
    const std::string other = "/usr/lib/vst/3BandEQ-vst.so";
    if (!fs::exists(other))
        GTEST_SKIP() << other << " is not installed: Debian's dpf-plugins-vst provides it (scripts/install-deps.sh)";
    const CommandRun info = run("info " + other);
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("3 Band EQ"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("parameter 0"), std::string::npos) << info.output;
    const CommandRun json = run("info " + other + " --json");
    ASSERT_EQ(json.status, 0) << json.output;
    EXPECT_EQ(nlohmann::json::parse(json.output)["name"], "3 Band EQ");
    const fs::path in = writeSignal("in.wav", 2, 20000);
    // Sets that plug-in's first parameter; the checks below only need sound to come out.
    const CommandRun render = run("render " + other + " " + quoted(in) + " " + quoted(dir / "eq.wav") + " --set 0=0.9");
    ASSERT_EQ(render.status, 0) << render.output;
    const std::vector<float> output = read(dir / "eq.wav");
    ASSERT_EQ(output.size(), 40000u);
    double energy = 0;
    // Sum of squares in double; a total above 1.0 rules out silence.
    for (float s : output) energy += static_cast<double>(s) * s;
    EXPECT_GT(energy, 1.0) << "sound came out";
}

// A PNG's pixels as 0xRRGGBB; none when the bytes are no PNG.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

Picture decodePng(const std::string& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // libpng's simplified read API: begin reads the header, then the format is set to 8-bit RGB so
    // finish_read converts whatever the file holds; a stride of 0 means tightly packed rows.
    if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
    Picture picture{image.width, image.height, {}};
    // Three bytes per pixel become one word: 0x12, 0x34, 0x56 give 0x123456.
    for (std::size_t at = 0; at + 2 < rgb.size(); at += 3)
        picture.pixels.push_back(static_cast<std::uint32_t>(rgb[at]) << 16 |
                                 static_cast<std::uint32_t>(rgb[at + 1]) << 8 | rgb[at + 2]);
    return picture;
}

// The editor after a click on its button, photographed: the background with the button down.
void expectEditorWithButtonDown(const Picture& picture) {
    // A failed decode gives a 0×0 picture, which fails here before any pixel is read.
    ASSERT_EQ(picture.width, static_cast<unsigned>(artwork::background().width));
    ASSERT_EQ(picture.height, static_cast<unsigned>(artwork::background().height));
    int wrong = 0;
    for (unsigned y = 0; y < picture.height; ++y)
        for (unsigned x = 0; x < picture.width; ++x) {
            const std::uint32_t expected = artwork::expectedPixel(static_cast<int>(x), static_cast<int>(y), true);
            // Counts every mismatch instead of stopping at the first, so the message shows how far
            // off the picture is.
            wrong += picture.pixels[y * picture.width + x] != expected ? 1 : 0;
        }
    EXPECT_EQ(wrong, 0) << "the background with the button down";
}

TEST_F(HostTool, GuiScreenshotShowsTheEditorAfterAClick) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "run under tests/with-display.sh";
    const fs::path png = dir / "editor.png";
    // Parameter 0 starts at 0, so the click must raise it to 1, which the host reports as
    // "automate 0 1".
    const CommandRun r = run("gui --set 0=0 --clicks 66,18 --screenshot " + quoted(png));
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("automate 0 1"), std::string::npos) << r.output;
    expectEditorWithButtonDown(decodePng(bytesOf(png)));
}

// Standard output holds the picture alone; the automation lines and the report go to standard error.
TEST_F(HostTool, GuiScreenshotOnStandardOutputKeepsItToItself) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "run under tests/with-display.sh";
    const fs::path errors = dir / "errors.txt";
    // Standard error goes to a file, so the pipe holds only the PNG bytes.
    const CommandRun r = run("gui --set 0=0 --clicks 66,18 --screenshot -", "2>" + quoted(errors));
    ASSERT_EQ(r.status, 0) << bytesOf(errors);
    expectEditorWithButtonDown(decodePng(r.output));
    EXPECT_NE(bytesOf(errors).find("automate 0 1\n"), std::string::npos) << bytesOf(errors);
    EXPECT_NE(bytesOf(errors).find("wrote standard output ("), std::string::npos) << bytesOf(errors);
}

TEST_F(HostTool, GuiWithoutADisplaySaysSo) {
    // Runs only when no display is set; exit status 4 and the message are what the host gives
    // then.
    if (std::getenv("DISPLAY") != nullptr) GTEST_SKIP() << "a display is set";
    const CommandRun r = run("gui");
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.output.find("no X display"), std::string::npos) << r.output;
}
