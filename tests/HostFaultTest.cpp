// SPDX-License-Identifier: MIT
// The bundled host against hostile files, paths, numbers and plug-ins, as a user meets them: the built
// program on real files in a fresh folder for each case. Each case checks the exit status, the one
// line on standard error, and the folder afterwards: every file that was there still there with the
// same bytes (special files still special, links still links), and nothing new but what the case
// names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The test's own environment, appended after each case's variables to build the environment the
// host runs with.
extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kRate = 44100;
constexpr int kWavFrames = 5000;
// 40000 is the frame count that the host's messages about the FLAC input quote, as in "of the
// 40000 its header promises".
constexpr int kFlacFrames = 40000;
// The frames really present in the piped WAVs. It is the number in "stops at frame 1000".
constexpr int kPipedFrames = 1000;
constexpr int kPromisedFrames = 1000000;
// A host gone wrong stops here instead of filling the disk or the test's time.
constexpr auto kRunTimeout = std::chrono::seconds(30);
// 64 << 20 is 67108864 bytes. The child sets this as RLIMIT_FSIZE, so a host that writes a larger
// file is stopped by the kernel with SIGXFSZ.
constexpr rlim_t kMostFileBytes = rlim_t{64} << 20;
// Exit statuses the host documents in host/Plugin.h.
constexpr int kFailed = 1;
constexpr int kBadPlugin = 3;
constexpr int kCrashed = 5;

// A file that cannot be opened reads as an empty string, because both iterators are at end from
// the start.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file is created or truncated before the bytes are written.
void writeBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A stereo signal whose left and right differ, as a file of the given format.
void writeSignal(const fs::path& path, int frames, int format) {
    // The zeroed SF_INFO leaves its frame count at 0, which libsndfile expects when opening for
    // writing.
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT_NE inside a void function only returns from it, so the calling test goes on after a
    // failed open.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    // Samples are interleaved, so index 2k is frame k's left channel and 2k+1 its right. Because
    // the phase steps on every sample, the two channels differ: sample 0 is 0 and sample 1 is
    // 0.4*sin(0.01), about 0.004.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.4 * std::sin(0.01 * static_cast<double>(i)));
    sf_writef_float(file, samples.data(), frames);
    sf_close(file);
}

struct Sound {
    SF_INFO info{};
    sf_count_t frames = 0;  // as read to the end: a FLAC streamed through a pipe leaves its header's count open
    std::vector<float> samples;
};

Sound readSound(const fs::path& path) {
    Sound s;
    // sf_open fills info from the file's header. An unreadable file gives a Sound with zero frames
    // and no samples.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &s.info);
    if (file == nullptr) return s;
    std::vector<float> block(4096 * static_cast<std::size_t>(s.info.channels));
    // The frames are counted as they are read until sf_readf_float returns 0, and n frames add n *
    // channels interleaved samples. This count does not depend on info.frames.
    for (sf_count_t n; (n = sf_readf_float(file, block.data(), 4096)) > 0; s.frames += n)
        s.samples.insert(s.samples.end(), block.begin(), block.begin() + n * s.info.channels);
    sf_close(file);
    return s;
}

// A 16-bit WAV of kPipedFrames frames whose header promises `promised` frames.
std::string wavPromising(const fs::path& scratch, int promised) {
    // The scratch file only carries libsndfile's encoding of 1000 stereo 16-bit frames. Its bytes
    // are patched in memory and the file is removed.
    writeSignal(scratch, kPipedFrames, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string bytes = bytesOf(scratch);
    fs::remove(scratch);
    // Writes value little-endian, as RIFF stores sizes.
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // Two channels of 16-bit samples take 4 bytes per frame.
    constexpr std::uint32_t kBytesPerFrame = 4;
    // Chunks start after the 12-byte RIFF header. Each chunk begins with a 4-byte id and a 4-byte
    // little-endian size, so the walk stops once fewer than 8 bytes remain.
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size << 8 | static_cast<unsigned char>(bytes[at + 4 + static_cast<std::size_t>(i)]);
        if (bytes.compare(at, 4, "data") == 0) {
            // The data chunk now claims promised * 4 bytes. For 1000000 frames that is 4000000
            // bytes, while 4000 follow. For kPipedFrames the claim equals what is really there.
            put32(at + 4, static_cast<std::uint32_t>(promised) * kBytesPerFrame);
            // The RIFF size counts all that follows its own first 8 bytes, up to the promised data's end.
            put32(4, static_cast<std::uint32_t>(at + static_cast<std::size_t>(promised) * kBytesPerFrame));
            return bytes;
        }
        // A chunk of odd size is followed by one pad byte, which the step skips.
        at += 8 + size + (size & 1);
    }
    // ADD_FAILURE fails the test without returning, so the caller gets the unpatched bytes.
    ADD_FAILURE() << "no data chunk";
    return bytes;
}

// What standard input gets.
enum class Feed { Nothing, PromisingWav, HonestWav, FlacBytes, InputFile };

struct Outcome {
    int status = -1;  // exit status, or -1 when ended by a signal
    std::string out, err;
    std::string fifoBytes;  // what a reader of the case's FIFO got
};

// Runs the host in `folder` with stdin fed, stdout and stderr read through pipes, and, when
// `fifo` is named, a reader on that FIFO for as long as the host runs.
Outcome runHost(const std::vector<std::string>& words, const fs::path& folder, const std::string& stdinBytes,
                const fs::path& stdinFile, const std::vector<std::string>& environment, const std::string& fifo) {
    // With SIGPIPE ignored, the feeder's write to a host that has closed its standard input fails
    // with EPIPE instead of killing the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // The host path is both argv[0] and the file that execve runs.
    std::vector<std::string> arguments{VST2_HOST_PATH};
    arguments.insert(arguments.end(), words.begin(), words.end());
    std::vector<char*> argv;
    // The pointers point into arguments and variables, which live until execve replaces the
    // child's image.
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The case's variables come before the inherited ones, so they override any inherited variable
    // of the same name.
    std::vector<std::string> variables(environment);
    for (char** e = environ; *e != nullptr; ++e)
        variables.emplace_back(*e);  // the first of a name wins in glibc's getenv
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    // If a pipe cannot be made, the caller gets an Outcome whose status is -1.
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
    // With Feed::InputFile the host reads a real file on descriptor 0, not a pipe, so it can see
    // which file its input is.
    const int stdinDescriptor = stdinFile.empty() ? in[0] : open(stdinFile.c_str(), O_RDONLY);
    const pid_t child = fork();
    if (child == 0) {
        // The child gets its own process group, so a kill of the negative pid reaches the host and
        // any worker process it starts.
        setpgid(0, 0);
        // The limit applies only to the host and its descendants, not to the test process.
        const rlimit fileSize{kMostFileBytes, kMostFileBytes};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        dup2(stdinDescriptor, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // The child keeps only descriptors 0, 1 and 2. A copy of in[1] left open would keep the
        // host from ever seeing the end of its input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1], stdinDescriptor}) close(fd);
        // Status 126 means the chdir failed and 127 means execve failed, so neither failure can be
        // mistaken for one of the host's statuses.
        if (chdir(folder.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent sets the process group too. Whichever process runs first, the group then exists
    // before any kill is sent to it.
    setpgid(child, child);
    // The parent must drop its copies of the write ends. Otherwise the reads below never see end
    // of file after the host exits.
    for (int fd : {in[0], out[1], err[1]}) close(fd);
    if (!stdinFile.empty()) close(stdinDescriptor);

    Outcome result;
    // Standard input is fed from a separate thread. A host that writes before reading all its
    // input cannot then block against the test on a full pipe. Closing the write end is what gives
    // the host end of file, and it happens at once when there are no bytes to feed.
    std::thread feeder([&, writeEnd = in[1]] {
        for (std::size_t done = 0; done < stdinBytes.size();) {
            const ssize_t n = write(writeEnd, stdinBytes.data() + done, stdinBytes.size() - done);
            // The feed stops on a failed write, for example EPIPE once the host has closed its
            // standard input.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(writeEnd);
    });
    // The reader opens without waiting for a writer, so a host that never opens the FIFO, or that
    // wrongly replaced it, cannot keep the test waiting: it stops once the host has ended.
    std::atomic<bool> hostEnded{false};
    std::thread reader;
    if (!fifo.empty())
        reader = std::thread([&, descriptor = open((folder / fifo).c_str(), O_RDONLY | O_NONBLOCK)] {
            pollfd p{descriptor, POLLIN, 0};
            while (descriptor >= 0) {
                // Each poll waits at most 100 ms. hostEnded is checked only when nothing is ready,
                // so bytes still in the FIFO after the host's exit are read first.
                if (poll(&p, 1, 100) <= 0) {
                    if (hostEnded) break;
                    continue;
                }
                char buffer[4096];
                const ssize_t n = read(descriptor, buffer, sizeof buffer);
                // Reading 0 bytes means the writer closed. EAGAIN means there is no data yet and
                // polling goes on, and any other error ends the reader.
                if (n > 0)
                    result.fifoBytes.append(buffer, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EAGAIN)
                    break;  // the writer came and went
            }
            if (descriptor >= 0) close(descriptor);
        });

    const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
    pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.out, &result.err};
    // The loop ends when both stdout and stderr reach end of file. That happens only after every
    // process holding their write ends, the host and any child it started, has closed them.
    for (int streamsOpen = 2; streamsOpen > 0;) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The negative pid addresses the whole process group set up above.
            kill(-child, SIGKILL);  // the host and its worker process
            ADD_FAILURE() << "the host ran longer than " << kRunTimeout.count() << " s";
            break;
        }
        // The 1-second timeout makes sure the deadline is looked at about once a second even when
        // the host prints nothing.
        if (poll(streams, 2, 1000) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll ignores a negative descriptor and reports no events for it, so a stream already
            // at end of file is skipped.
            if (streams[i].fd < 0 || streams[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(streams[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(streams[i].fd);
                streams[i].fd = -1;
                --streamsOpen;
            }
        }
    }
    int status = 0;
    // The host is reaped only after its output is drained, so it cannot block on a full pipe while
    // the test waits for it. A host ended by a signal, including the timeout's SIGKILL, gets
    // status -1.
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The feeder is joined after the host has ended. By then the host's end of the pipe is closed,
    // so a write still blocked fails and the thread ends.
    feeder.join();
    // Set only after the host has exited, so the FIFO reader keeps draining for the host's whole
    // run.
    hostEnded = true;
    if (reader.joinable()) reader.join();
    return result;
}

// What a folder holds: per name, the kind of file and its bytes or link target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::path& path = entry.path();
        struct stat s {};
        // lstat describes a link itself and not its target, so a link replaced by a file, or
        // retargeted, shows up as a change.
        lstat(path.c_str(), &s);
        std::string content;
        if (S_ISLNK(s.st_mode))
            content = "link to " + fs::read_symlink(path).string();
        else if (S_ISFIFO(s.st_mode))
            content = "FIFO";
        else if (S_ISREG(s.st_mode))
            content = "file, mode " + std::to_string(s.st_mode & 07777) + ": " + bytesOf(path);
        else
            content = "other " + std::to_string(s.st_mode);
        // Entries are keyed by name, so the map lists them in sorted order.
        entries[path.filename().string()] = content;
    }
    return entries;
}

using Verify = std::function<void(const fs::path&, const Outcome&)>;

// One run of the host and what it must come to, built by fails() or succeeds() and the setters
// below, each of which says what it adds.
struct Case {
    // Standard input gets `what`.
    Case& feeding(Feed what) {
        feed = what;
        return *this;
    }
    // A reader takes what the host writes into the folder's FIFO `name` while the host runs.
    Case& readingFifo(std::string name) {
        fifo = std::move(name);
        return *this;
    }
    // Runs only where there is an X display.
    Case& needsDisplay() {
        display = true;
        return *this;
    }
    // The plug-in dies of a signal, which the host is to report: no sanitizer catches it first.
    Case& crashes() {
        pluginCrashes = true;
        return *this;
    }
    // The host runs as on a file system that makes no files without a name.
    Case& withoutUnnamedFiles() {
        unnamedFilesRefused = true;
        return *this;
    }
    // The case leaves these new files in the folder, and no others.
    Case& creates(std::vector<std::string> names) {
        created = std::move(names);
        return *this;
    }
    // The case changes these files of the folder on purpose; every other one keeps its bytes.
    Case& replaces(std::vector<std::string> names) {
        replaced = std::move(names);
        return *this;
    }
    // A further check of the outcome and the folder after the run.
    Case& verifiedBy(Verify check) {
        verify = std::move(check);
        return *this;
    }

    const char* name;
    std::string command;  // words split on spaces; {tavrin}, {hostile}, {dir} are replaced
    int status;           // 0: success, with no "vst2-host:" line on standard error
    const char* message;  // for a failure: a stable part of its one line
    Feed feed = Feed::Nothing;
    std::string fifo = {};
    bool display = false;
    bool pluginCrashes = false;
    bool unnamedFilesRefused = false;
    std::vector<std::string> created = {};
    std::vector<std::string> replaced = {};
    // Runs after all the standard checks of check().
    Verify verify = {};
};

// A command the host ends with `status`, one line on standard error that holds `message`, nothing
// on standard output and the folder as it was.
Case fails(const char* name, std::string command, int status, const char* message) {
    // Aggregate initialization fills name, command, status and message in that order. Every other
    // field keeps its default.
    return Case{name, std::move(command), status, message};
}

// A command that succeeds, with no line of the host's on standard error and the folder as it was.
Case succeeds(const char* name, std::string command) { return Case{name, std::move(command), 0, nullptr}; }

// Placeholders are replaced inside each word after the command is split on spaces, so
// "{dir}/in.wav" works. A replacement that contains spaces also stays one argument.
std::vector<std::string> words(const std::string& command, const fs::path& folder) {
    std::map<std::string, std::string> names{
        {"{tavrin}", TAVRIN_PLUGIN_PATH}, {"{hostile}", HOSTILE_PLUGIN_DIR}, {"{dir}", folder.string()}};
    std::vector<std::string> result;
    std::istringstream in(command);
    for (std::string word; in >> word;) {
        for (const auto& [key, value] : names)
            for (std::size_t at; (at = word.find(key)) != std::string::npos;) word.replace(at, key.size(), value);
        result.push_back(word);
    }
    return result;
}

// The host's JSON through a real parser; a parse error fails the case and gives null.
json parsed(const std::string& text) {
    // A parse failure returns a null json. Tests that index it then see null values and fail on
    // those as well.
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        ADD_FAILURE() << "not JSON: " << e.what() << "\n" << text;
        return {};
    }
}

// Counts the frames actually decoded, and gives 0 for a file that cannot be read.
int framesOf(const fs::path& path) { return static_cast<int>(readSound(path).frames); }

// Decodes bytes that came through a pipe.
Sound soundFromBytes(const fs::path& scratch, const std::string& bytes) {
    // The bytes go through a scratch file, because readSound decodes from a path. The file is
    // removed afterwards.
    writeBytes(scratch, bytes);
    Sound s = readSound(scratch);
    fs::remove(scratch);
    return s;
}

// Standard error without what the fixtures print themselves: their lines start with "Hostile: ".
std::string withoutFixtureLines(const std::string& text) {
    std::istringstream lines(text);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Hostile: ", 0) != 0) kept += line + "\n";
    return kept;
}

// The state letter and the parent of a process, from /proc; empty state when there is no such process.
struct ProcessStatus {
    char state = 0;
    pid_t parent = 0;
};

// For a pid with no /proc entry the read gives empty text, and the result stays all zero.
ProcessStatus statusOf(const std::string& pid) {
    std::ifstream in("/proc/" + pid + "/stat");
    std::string text;
    std::getline(in, text);
    // "pid (name) state parent ...", where the name may hold spaces and parentheses.
    const std::size_t nameEnd = text.rfind(')');
    ProcessStatus status;
    // After the last ')' the stream reads the one-letter state and then the parent's pid.
    if (nameEnd != std::string::npos) std::istringstream(text.substr(nameEnd + 1)) >> status.state >> status.parent;
    return status;
}

// A zombie has ended and only waits for whoever reaps it.
bool running(pid_t pid) {
    // A state of 0 means the process was not found.
    const char state = statusOf(std::to_string(pid)).state;
    return state != 0 && state != 'Z';
}

// Scans the numeric entries of /proc and returns the first process whose parent is the given pid,
// or 0 when there is none.
pid_t childOf(pid_t parent) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") == std::string::npos && statusOf(pid).parent == parent)
            return static_cast<pid_t>(std::stol(pid));
    }
    return 0;
}

std::string namesIn(const std::map<std::string, std::string>& entries) {
    std::string names;
    // Each name is followed by a space, including the last one.
    for (const auto& entry : entries) names += entry.first + " ";
    return names;
}

class HostFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after this test process's pid, so test processes running at the same
        // time use separate folders. A folder left from an earlier run is removed first.
        root = fs::temp_directory_path() / ("tavrin-host-faults-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        // The FLAC and the two patched WAVs are encoded once per test, and every scene copies
        // them. root/in.flac stays in root and never appears in a scene's snapshot.
        writeSignal(root / "in.flac", kFlacFrames, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        flac = bytesOf(root / "in.flac");
        promising = wavPromising(root / "promising.wav", kPromisedFrames);
        honest = wavPromising(root / "honest.wav", kPipedFrames);
    }
    void TearDown() override { fs::remove_all(root); }

    // The files every case starts from.
    fs::path scene(const std::string& name) {
        const fs::path dir = root / name;
        fs::create_directories(dir);
        writeSignal(dir / "in.wav", kWavFrames, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        writeBytes(dir / "in.flac", flac);
        // half.flac keeps the first half of the FLAC's bytes, so its header still promises all
        // 40000 frames.
        writeBytes(dir / "half.flac", flac.substr(0, flac.size() / 2));
        std::string corrupt = flac;
        // 200 bytes in the middle are overwritten with i * 37 truncated to a char, which damages
        // the encoded audio but leaves the header intact.
        for (std::size_t i = 0; i < 200; ++i) corrupt[corrupt.size() / 2 + i] = static_cast<char>(i * 37);
        writeBytes(dir / "corrupt.flac", corrupt);
        writeBytes(dir / "old.wav", "the user's older file");
        // Mode 0640, which the replacement cases check survives the replacement of old.wav.
        fs::permissions(dir / "old.wav", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        mkfifo((dir / "fifo.wav").c_str(), 0644);
        mkfifo((dir / "fifo.flac").c_str(), 0644);
        // null.wav points at a device. check() later verifies that /dev/null is still a character
        // device.
        fs::create_symlink("/dev/null", dir / "null.wav");
        fs::create_symlink("in.wav", dir / "link.wav");
        fs::create_symlink("old.wav", dir / "old-link.wav");
        // hard.wav shares in.wav's inode, so its name is the only way to tell them apart.
        fs::create_hard_link(dir / "in.wav", dir / "hard.wav");
        // A plug-in file inside the folder, for the case whose output names the plug-in itself.
        fs::copy_file(fs::path(HOSTILE_PLUGIN_DIR) / "NanOutput.so", dir / "plug.so");
        return dir;
    }

    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        // Without DISPLAY the case is skipped and counts as passed.
        if (c.display && std::getenv("DISPLAY") == nullptr) return;
        // Each case gets a fresh numbered folder, so no case sees another's leftovers.
        const fs::path dir = scene("case-" + std::to_string(++counter));
        const auto before = snapshot(dir);
        std::vector<std::string> environment;
        const char* options = std::getenv("ASAN_OPTIONS");
        // Options added below are joined with ':'. An unset ASAN_OPTIONS leaves a leading ':'.
        std::string sanitizerOptions = options != nullptr ? options : "";
        // Under AddressSanitizer the runtime would catch the fault itself; the host is what is tested.
        if (c.pluginCrashes) sanitizerOptions += ":handle_segv=0";
        if (c.unnamedFilesRefused) {
            environment.push_back("LD_PRELOAD=" + (fs::path(HOSTILE_PLUGIN_DIR) / "NoUnnamedFiles.so").string());
            // The preloaded library comes before the sanitizer's runtime, which that runtime would refuse.
            sanitizerOptions += ":verify_asan_link_order=0";
        }
        // ASAN_OPTIONS is passed only when it was changed. Because the case's variables come
        // first, it then overrides the inherited one.
        if (c.pluginCrashes || c.unnamedFilesRefused) environment.push_back("ASAN_OPTIONS=" + sanitizerOptions);
        // Feed::Nothing and Feed::InputFile give no bytes, so the feeder closes the pipe at once.
        // With InputFile the host's standard input is the file chosen below instead.
        const std::string stdinBytes = c.feed == Feed::PromisingWav ? promising
                                       : c.feed == Feed::HonestWav  ? honest
                                       : c.feed == Feed::FlacBytes  ? flac
                                                                    : std::string();
        const fs::path stdinFile = c.feed == Feed::InputFile ? dir / "in.wav" : fs::path();
        const Outcome r = runHost(words(c.command, dir), dir, stdinBytes, stdinFile, environment, c.fifo);

        // A host ended by a signal has status -1, which never matches an expected status.
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(r.err.find("vst2-host:"), std::string::npos) << r.err;
        } else {
            const std::string hostsLines = withoutFixtureLines(r.err);
            // After the fixtures' lines are removed, exactly one line must remain, and it must
            // start with the host's prefix. The message itself is looked for in the unfiltered
            // stream.
            EXPECT_EQ(hostsLines.rfind("vst2-host: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(hostsLines.begin(), hostsLines.end(), '\n'), 1) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << "wanted '" << c.message << "' in: " << r.err;
            EXPECT_EQ(r.out, "") << "no output on a failure";
        }

        auto after = snapshot(dir);
        // Every file from before must still exist. Those not named in replaced must match their
        // snapshot exactly: kind, mode and bytes. Matched names are erased, so only new names
        // remain in after.
        for (const auto& [name, content] : before) {
            const auto found = after.find(name);
            ASSERT_NE(found, after.end()) << name << " is gone";
            if (std::find(c.replaced.begin(), c.replaced.end(), name) == c.replaced.end()) {
                EXPECT_TRUE(found->second == content) << name << " changed: " << found->second.substr(0, 40);
            }
            after.erase(found);
        }
        std::vector<std::string> created;
        for (const auto& entry : after) created.push_back(entry.first);
        // The new names come out in sorted map order and are compared as a vector, so creates()
        // must list them sorted.
        EXPECT_EQ(created, c.created) << "the files left besides the scene";
        struct stat null {};
        EXPECT_TRUE(stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode)) << "/dev/null is still a device";
        // The case's own check runs last, after the folder has been compared.
        if (c.verify) c.verify(dir, r);
    }

    fs::path root;
    std::string flac, promising, honest;
    int counter = 0;
};

}  // namespace

TEST_F(HostFaults, NeverOverwritesTheInputNorTheOutputsItCannotFinish) {
    const Case cases[] = {
        fails("output is the input", "render {tavrin} in.wav in.wav", kFailed, "it is the input"),
        fails("output is the input, spelt ./", "render {tavrin} in.wav ./in.wav", kFailed, "it is the input"),
        fails("output is the input, spelt in full", "render {tavrin} in.wav {dir}/in.wav", kFailed, "it is the input"),
        fails("output is a link to the input", "render {tavrin} in.wav link.wav", kFailed, "it is the input"),
        fails("output is a hard link to the input", "render {tavrin} hard.wav in.wav", kFailed, "it is the input"),
        fails("output is the file on standard input", "render {tavrin} - in.wav", kFailed, "it is the input")
            .feeding(Feed::InputFile),
        fails("output is the plug-in", "render plug.so in.wav plug.so", kFailed, "it is the plug-in"),
        fails("output is a folder", "render {tavrin} in.wav .", kFailed, "is a directory"),
        succeeds("an existing output is replaced whole", "render {tavrin} in.wav old.wav")
            .replaces({"old.wav"})
            .verifiedBy([](const fs::path& dir, const Outcome&) {
                // old.wav now holds the rendered audio of in.wav.
                EXPECT_EQ(framesOf(dir / "old.wav"), kWavFrames);
                EXPECT_EQ(fs::status(dir / "old.wav").permissions(),
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
                    << "the replaced file keeps its permissions";
            }),
        succeeds("an output behind a link: the file is replaced, the link stays", "render {tavrin} in.wav old-link.wav")
            .replaces({"old.wav"})
            .verifiedBy([](const fs::path& dir, const Outcome&) { EXPECT_EQ(framesOf(dir / "old.wav"), kWavFrames); }),
        fails("an existing output stays when the render fails", "render {tavrin} in.wav old.wav --set 3=1", kFailed,
              "out of range"),
    };
    // Each case runs in its own folder, so one case's outcome cannot affect the next.
    for (const Case& c : cases) check(c);
}

TEST_F(HostFaults, WritesSpecialFilesDirectlyAndOnlyWhatStreams) {
    const Case cases[] = {
        succeeds("a device through a link", "render {tavrin} in.wav null.wav"),
        fails("WAV into a FIFO", "render {tavrin} in.wav fifo.wav", kFailed,
              "it is a FIFO, which takes only a file written in one pass"),
        succeeds("FLAC into a FIFO", "render {tavrin} in.flac fifo.flac")
            .readingFifo("fifo.flac")
            .verifiedBy([this](const fs::path&, const Outcome& r) {
                // The bytes the reader took from the FIFO are decoded in a scratch file outside
                // the case's folder, so they do not count as a new file there.
                EXPECT_EQ(soundFromBytes(root / "fifo.flac", r.fifoBytes).frames, kFlacFrames);
            }),
        fails("WAV into a pipe", "render {tavrin} in.wav -", kFailed, "WAV files go back to finish their header"),
        succeeds("FLAC into a pipe", "render {tavrin} in.flac -").verifiedBy([this](const fs::path&, const Outcome& r) {
            // Standard output carries the FLAC itself, which is why the frame report must appear
            // on standard error.
            EXPECT_EQ(soundFromBytes(root / "out.flac", r.out).frames, kFlacFrames);
            EXPECT_NE(r.err.find("rendered 40000 frames"), std::string::npos)
                << "the report goes beside the audio: " << r.err;
        }),
    };
    for (const Case& c : cases) check(c);
}

TEST_F(HostFaults, StopsAtTheRealEndOfTheInput) {
    auto frames = [](int expected) {
        // Returns a check that out.wav holds the given number of frames.
        return [expected](const fs::path& dir, const Outcome&) { EXPECT_EQ(framesOf(dir / "out.wav"), expected); };
    };
    const Case cases[] = {
        fails("FLAC cut in half", "render {tavrin} half.flac out.wav", kFailed, "of the 40000 its header promises"),
        fails("FLAC corrupt in the middle", "render {tavrin} corrupt.flac out.wav", kFailed,
              "of the 40000 its header promises"),
        succeeds("FLAC cut in half, kept", "render {tavrin} half.flac out.wav --keep-truncated")
            .creates({"out.wav"})
            .verifiedBy([](const fs::path& dir, const Outcome& r) {
                // A truncated input that is kept must yield some frames, and fewer than the header
                // promised.
                const int kept = framesOf(dir / "out.wav");
                EXPECT_GT(kept, 0);
                EXPECT_LT(kept, kFlacFrames);
                // The report's count must match the frames actually written.
                EXPECT_NE(r.out.find("kept " + std::to_string(kept) + " of 40000 input frames"), std::string::npos)
                    << r.out;
            }),
        fails("WAV on a pipe promising more", "render {tavrin} - out.wav", kFailed,
              "stops at frame 1000 of the 1000000 its header promises")
            .feeding(Feed::PromisingWav),
        fails("WAV on /dev/stdin promising more", "render {tavrin} /dev/stdin out.flac", kFailed,
              "stops at frame 1000 of the 1000000")
            .feeding(Feed::PromisingWav),
        succeeds("WAV on a pipe promising more, kept", "render {tavrin} - out.wav --keep-truncated --tail 500")
            .feeding(Feed::PromisingWav)
            .creates({"out.wav"})
            .verifiedBy(frames(kPipedFrames + 500)),
        succeeds("WAV on a pipe", "render {tavrin} /dev/stdin out.wav")
            .feeding(Feed::HonestWav)
            .creates({"out.wav"})
            .verifiedBy(frames(kPipedFrames)),
        fails("FLAC on a pipe", "render {tavrin} - out.wav", kFailed, "it is a pipe").feeding(Feed::FlacBytes),
    };
    for (const Case& c : cases) check(c);
}

TEST_F(HostFaults, SaysWhichPluginCrashedWithWhichSignalWhere) {
    const Case cases[] = {
        fails("while loading", "render {hostile}/CrashWhileLoading.so in.wav old.wav", kCrashed,
              "CrashWhileLoading.so crashed with SIGSEGV (Segmentation fault) while loading")
            .crashes(),
        fails("in main", "info {hostile}/CrashInMain.so", kCrashed,
              "CrashInMain.so crashed with SIGSEGV (Segmentation fault) in main")
            .crashes(),
        fails("in process call 40", "render {hostile}/CrashInProcessCall.so in.wav out.wav --block 64", kCrashed,
              "crashed with SIGSEGV (Segmentation fault) in process call 40")
            .crashes(),
        fails("in process call 40, accumulating over a file",
              "render {hostile}/CrashInProcessCall.so in.wav old.wav --block 64 --accumulate", kCrashed,
              "in process call 40")
            .crashes(),
        fails("a plug-in that ends the process", "render {hostile}/ExitInProcessCall.so in.wav out.wav --block 64",
              kCrashed, "ExitInProcessCall.so ended the process (exit status 0) in process call 40"),
        fails("in the editor", "gui {hostile}/CrashInEditor.so --screenshot shot.png", kCrashed,
              "CrashInEditor.so crashed with SIGABRT (Aborted) in the editor")
            .needsDisplay()
            .crashes(),
    };
    // The exit case has no crashes() call because the plug-in ends the process without a signal,
    // so the sanitizer options stay as inherited.
    for (const Case& c : cases) check(c);
}

TEST_F(HostFaults, ChecksEntryPointersAndCountsBeforeUse) {
    const Case cases[] = {
        fails("no dispatcher", "info {hostile}/NullDispatcher.so", kBadPlugin, "has no dispatcher"),
        fails("null processReplacing", "render {hostile}/NullProcessing.so in.wav out.wav", kBadPlugin,
              "processReplacing entry is null"),
        fails("null process", "render {hostile}/NullProcessing.so in.wav out.wav --accumulate", kBadPlugin,
              "accumulating process entry is null"),
        fails("null setParameter", "render {hostile}/NullParameters.so in.wav out.wav --set 0=1", kBadPlugin,
              "setParameter entry is null"),
        succeeds("null getParameter", "info {hostile}/NullParameters.so --json")
            .verifiedBy([](const fs::path&, const Outcome& r) {
                // The host's JSON shows a parameter it could not read as null.
                EXPECT_TRUE(parsed(r.out)["parameters"][0]["value"].is_null()) << r.out;
            }),
        fails("2^31 - 1 of everything, info", "info {hostile}/HugeCounts.so", kBadPlugin,
              "declares 2147483647 inputs, which no plug-in has"),
        fails("2^31 - 1 of everything, render", "render {hostile}/HugeCounts.so in.wav out.wav", kBadPlugin,
              "declares 2147483647 inputs"),
        succeeds("more than a listing shows", "info {hostile}/ManyEntries.so")
            .verifiedBy([](const fs::path&, const Outcome& r) {
                // The plain listing names how many entries it left out, and the total.
                for (const char* said :
                     {"6 more inputs not listed (70 in all)", "500 more parameters not listed (1500 in all)",
                      "500 more programs not listed"})
                    EXPECT_NE(r.out.find(said), std::string::npos) << said;
            }),
        succeeds("more than a listing shows, as JSON", "info {hostile}/ManyEntries.so --json")
            .verifiedBy([](const fs::path&, const Outcome& r) {
                json info = parsed(r.out);
                EXPECT_EQ(info["numInputs"], 70);
                // The JSON keeps the full counts but lists no more entries than the limits it
                // reports under listedAtMost.
                EXPECT_EQ(info["inputs"].size(), info["listedAtMost"]["pins"]);
                EXPECT_EQ(info["numParams"], 1500);
                EXPECT_EQ(info["parameters"].size(), info["listedAtMost"]["parameters"]);
            }),
    };
    for (const Case& c : cases) check(c);
}

TEST_F(HostFaults, RefusesNumbersOutOfRangeNamingTheOption) {
    // The trailing space lets each option simply be appended as further words.
    const std::string render = "render {tavrin} in.wav out.wav ";
    const Case cases[] = {
        fails("largest tail", render + "--tail 9223372036854775807", kFailed,
              "--tail: 9223372036854775807 is out of range"),
        fails("tail past 64 bits", render + "--tail 99999999999999999999", kFailed,
              "--tail: 99999999999999999999 is out of range"),
        fails("negative skip", render + "--skip -1", kFailed, "--skip: -1 is out of range"),
        fails("skip past 32 bits", render + "--skip 2147483648", kFailed, "--skip: 2147483648 is out of range"),
        fails("block too large", render + "--block 1048577", kFailed, "--block: 1048577 is out of range"),
        fails("block past 64 bits", render + "--block 18446744073709551617", kFailed,
              "--block: 18446744073709551617 is out of range"),
        fails("block with a space", render + "--block 5x", kFailed, "--block wants a whole number"),
        fails("index past 32 bits", render + "--set 4294967296=1", kFailed, "--set: 4294967296 is out of range"),
        fails("value past float", render + "--set 0=1e39", kFailed, "--set: 1e39 is out of range"),
        fails("value not a number", render + "--set 0=nan", kFailed, "--set: nan is out of range"),
        fails("value above 1", render + "--set 0=1.5", kFailed, "--set: 1.5 is out of range"),
        fails("click past 16 bits", "gui --clicks 70000,5 --screenshot shot.png", kFailed,
              "--clicks: 70000 is out of range"),
        fails("click outside the editor", "gui --clicks 500,5 --screenshot shot.png", kFailed,
              "--clicks 500,5 is outside the editor (132 x 36)")
            .needsDisplay(),
    };
    // Each out-of-range number must be refused by name, before any plug-in work starts.
    for (const Case& c : cases) check(c);
}

TEST_F(HostFaults, OutputIsClearAndValid) {
    const Case cases[] = {
        fails("NaN into FLAC", "render {hostile}/NanOutput.so in.wav out.flac", kFailed,
              "a FLAC file holds integer samples from -1 to 1, and the plug-in's output has nan at frame 100 (left); "
              "name a .wav file"),
        fails("1e38 into FLAC", "render {hostile}/HugeOutput.so in.wav out.flac", kFailed,
              "the plug-in's output has 1e+38 at frame 100 (left)"),
        succeeds("NaN into float WAV", "render {hostile}/NanOutput.so in.wav out.wav")
            .creates({"out.wav"})
            .verifiedBy([](const fs::path& dir, const Outcome&) {
                const Sound s = readSound(dir / "out.wav");
                ASSERT_EQ(s.frames, kWavFrames);
                // Interleaved stereo puts frame 100's left sample at index 2 * 100 = 200.
                EXPECT_TRUE(std::isnan(s.samples[200])) << "frame 100, left, as the plug-in made it";
            }),
        succeeds("strange texts and values as JSON", "info {hostile}/StrangeValues.so --json")
            .verifiedBy([](const fs::path&, const Outcome& r) {
                json info = parsed(r.out);
                EXPECT_EQ(info["name"], "Str\u00e4nge");
                EXPECT_EQ(info["vendor"], "\x1b]0;title\x07vendor");
                json& p = info["parameters"];
                ASSERT_EQ(p.size(), 5u);
                EXPECT_EQ(p[0]["name"], "caf\u00e9");
                EXPECT_EQ(p[1]["name"], "Gr\u00fc\u00dfe") << "UTF-8 passes through";
                EXPECT_EQ(p[2]["name"], "cut \u00e2\u0082");
                EXPECT_EQ(p[3]["name"], "\"quoted\" back\\slash\ttab\x1b[31m");
                EXPECT_EQ(p[4]["name"], "overlong \u00c0\u00af surrogate \u00ed\u00a0\u0080 stray \u0080");
                EXPECT_EQ(p[0]["display"], "\u00ff\u00fe");
                // JSON has no NaN or infinity, so these values come out as null.
                EXPECT_TRUE(p[0]["value"].is_null()) << "NaN";
                EXPECT_TRUE(p[1]["value"].is_null()) << "infinity";
                EXPECT_FLOAT_EQ(p[2]["value"].get<float>(), 1e38f);
                EXPECT_TRUE(p[3]["value"].is_null()) << "minus infinity";
                EXPECT_EQ(p[4]["value"], 0.5);
                EXPECT_EQ(info["programs"][0], "\u00a0prog");
            }),
        succeeds("strange texts for the terminal", "info {hostile}/StrangeValues.so")
            .verifiedBy([](const fs::path&, const Outcome& r) {
                // Neither ESC nor BEL may reach standard output.
                EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos)
                    << "no control characters reach the terminal";
                EXPECT_NE(r.out.find("parameter 0     caf"), std::string::npos) << r.out;
            }),
        fails("an editor larger than the screen", "gui {hostile}/HugeEditor.so --screenshot shot.png", kFailed,
              "cannot photograph the editor: it is 8000 x 6000, larger than the screen")
            .needsDisplay(),
    };
    for (const Case& c : cases) check(c);
}

TEST_F(HostFaults, WritesANamedFileWhereTheFileSystemHasNoUnnamedOnes) {
    auto triedUnnamedFirst = [](const Outcome& r) {
        // The preloaded fixture prints this line when it refuses an unnamed file, which shows that
        // the host tried one before falling back.
        EXPECT_NE(r.err.find("Hostile: no file without a name here"), std::string::npos) << r.err;
    };
    const Case cases[] = {
        succeeds("a new file", "render {tavrin} in.wav out.wav")
            .withoutUnnamedFiles()
            .creates({"out.wav"})
            .verifiedBy([&](const fs::path& dir, const Outcome& r) {
                triedUnnamedFirst(r);
                EXPECT_EQ(framesOf(dir / "out.wav"), kWavFrames);
            }),
        succeeds("an existing file is replaced whole", "render {tavrin} in.wav old.wav")
            .withoutUnnamedFiles()
            .replaces({"old.wav"})
            .verifiedBy([&](const fs::path& dir, const Outcome& r) {
                triedUnnamedFirst(r);
                EXPECT_EQ(framesOf(dir / "old.wav"), kWavFrames);
                EXPECT_EQ(fs::status(dir / "old.wav").permissions(),
                          fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            }),
        fails("an existing file stays when the render fails", "render {tavrin} in.wav old.wav --set 3=1", kFailed,
              "out of range")
            .withoutUnnamedFiles(),
    };
    for (const Case& c : cases) check(c);
}

TEST_F(HostFaults, KilledOutrightLeavesNoProcessAndNoFile) {
    // 60 * 44100 = 2646000 frames, a minute of input, so the render is still running when the host
    // is killed.
    constexpr int kMinuteFrames = 60 * kRate;
    constexpr auto kEndWithin = std::chrono::seconds(2);
    const fs::path dir = scene("killed");
    writeSignal(dir / "long.wav", kMinuteFrames, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // The kill is tried once with a new output and once with an existing file that must survive.
    for (const std::string output : {"out.wav", "old.wav"}) {
        SCOPED_TRACE(output);
        // The snapshot is taken anew each time, so the second run is compared with what the first
        // one left behind.
        const auto before = snapshot(dir);
        std::vector<std::string> arguments =
            words("render {hostile}/PrintsToStdout.so long.wav " + output + " --block 64", dir);
        // words() returns only the arguments, so the host's path is put in front to serve as
        // argv[0].
        arguments.insert(arguments.begin(), VST2_HOST_PATH);
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Only standard error is piped. Standard output is the test's own.
        int errors[2];
        ASSERT_EQ(pipe(errors), 0);
        const pid_t host = fork();
        if (host == 0) {
            dup2(errors[1], STDERR_FILENO);
            close(errors[0]);
            close(errors[1]);
            if (chdir(dir.c_str()) != 0) _exit(126);
            // execv passes on the test's environment unchanged.
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Closing the parent's write end lets a read see end of file if the host exits early.
        close(errors[1]);

        // The plug-in prints in every process call. Once the 100th shows, the render is under way;
        // read no further, and the child soon waits on the full pipe, in the middle of the render.
        const std::string sign = "Hostile: process call 100\n";
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + kRunTimeout;
        pollfd stream{errors[0], POLLIN, 0};
        // The loop stops at the sign, at end of file, or at the deadline, and reads nothing more
        // after that.
        while (text.find(sign) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            if (poll(&stream, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = read(errors[0], buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        EXPECT_NE(text.find(sign), std::string::npos) << text;
        // The worker is looked up while the host is still alive. After the host dies, the worker
        // gets another parent and could no longer be found this way.
        const pid_t worker = childOf(host);
        EXPECT_NE(worker, 0) << "the host runs the plug-in in a child process";
        // Only the host is killed, since it is not in a group of its own here. The worker must end
        // by itself.
        kill(host, SIGKILL);
        waitpid(host, nullptr, 0);

        const auto end = std::chrono::steady_clock::now() + kEndWithin;
        // The worker has up to 2 seconds to end, checked every 10 ms. A zombie counts as ended.
        while (worker != 0 && running(worker) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(worker != 0 && running(worker)) << "the child that runs the plug-in outlived the host";
        // A worker that outlived the host is killed, so it cannot disturb the folder comparison or
        // later tests.
        if (worker != 0 && running(worker)) kill(worker, SIGKILL);
        close(errors[0]);
        const auto after = snapshot(dir);
        // No partial output and no temporary file may remain, and old.wav must keep its bytes.
        EXPECT_TRUE(after == before) << "the folder holds what it held before; it holds " << namesIn(after);
    }
}
