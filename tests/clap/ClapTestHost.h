// SPDX-License-Identifier: MIT
// A CLAP test host: loads a plug-in library, takes `clap_entry`, and drives the plug-in only through
// the records CLAP defines, offering the host extensions a test chooses and recording what the
// plug-in asks of them.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "HostHarness.h"
#include "clap_posix_fd_support.h"

namespace claphost {

// The window system the plug-in's editor embeds in.
#if defined(_WIN32)
inline constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
inline constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

// The built Tavrin.clap; TAVRIN_CLAP_PLUGIN_PATH in the environment points at another copy.
const std::string& clapPluginPath();

class ClapLibrary {
public:
    explicit ClapLibrary(const std::string& path);  // loads it and calls the entry's init
    ~ClapLibrary();                                 // deinit, then unloads it
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;

    const clap_plugin_entry_t* entry() const { return entry_; }
    const clap_plugin_factory_t* factory() const;
    const std::string& error() const { return error_; }

private:
    void* handle_ = nullptr;
    const clap_plugin_entry_t* entry_ = nullptr;
    bool initialised_ = false;
    std::string error_;
};

// The built library, loaded once for the test program.
const ClapLibrary& sharedLibrary();

// What a host offers the plug-in.
struct HostOffers {
    bool threadCheck = true;
    bool params = true;
    bool timers = true;
    bool descriptors = true;
};

class TestHost {
public:
    explicit TestHost(HostOffers offers = {});
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;
    const clap_host_t* host() const { return &host_; }

    // What clap.thread-check answers: the main thread is the one that made the host; the audio
    // thread is the same one unless another is named.
    void setAudioThread(std::thread::id id) { audioThread_ = id; }

    struct Timer {
        clap_id id;
        std::uint32_t periodMs;
    };
    std::vector<Timer> timers;            // registered and not unregistered
    std::vector<int> descriptors;         // likewise
    std::atomic<int> flushRequests{0};    // clap.params request_flush
    std::atomic<int> processRequests{0};  // the host's request_process

private:
    static const TestHost& of(const clap_host_t* host) { return *static_cast<const TestHost*>(host->host_data); }
    static TestHost& mutableOf(const clap_host_t* host) { return *static_cast<TestHost*>(host->host_data); }
    static const void* CLAP_ABI extension(const clap_host_t* host, const char* id);

    HostOffers offers_;
    clap_host_t host_{};
    std::thread::id mainThread_;
    std::thread::id audioThread_;
    clap_id nextTimer_ = 7;
    clap_host_thread_check_t threadCheck_{};
    clap_host_params_t params_{};
    clap_host_timer_support_t timerSupport_{};
    clap_host_posix_fd_support_t fdSupport_{};
};

// One plug-in instance, made and initialised on the calling thread, destroyed at the end.
class Instance {
public:
    explicit Instance(TestHost& host, const ClapLibrary& library = sharedLibrary());
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    template <typename Extension>
    const Extension* extension(const char* id) const {
        return static_cast<const Extension*>(plugin->get_extension(plugin, id));
    }
    // activate, then start_processing; both must succeed.
    bool start(std::uint32_t maxFrames = 8192, double sampleRate = 44100.0);
    void stop();  // stop_processing, deactivate
    void destroy();

    const clap_plugin_t* plugin = nullptr;
    bool initialised = false;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_gui_t* gui = nullptr;

private:
    bool started_ = false;
};

// A list of events for the plug-in, in time order as the host gives them.
class InputEvents {
public:
    InputEvents();
    void addValue(clap_id id, double value, std::uint32_t time = 0);
    const clap_input_events_t* list() const { return &list_; }
    std::size_t size() const { return events_.size(); }

private:
    std::vector<clap_event_param_value_t> events_;
    clap_input_events_t list_{};
};

// What the plug-in pushes; takes at most room events.
struct RecordedEvent {
    std::uint16_t type;
    clap_id parameter;
    double value;  // of a value event
    bool operator==(const RecordedEvent& other) const {
        return type == other.type && parameter == other.parameter && value == other.value;
    }
};
class OutputEvents {
public:
    explicit OutputEvents(std::size_t room = std::numeric_limits<std::size_t>::max());
    const clap_output_events_t* list() const { return &list_; }
    std::vector<RecordedEvent> events;

private:
    std::size_t room_;
    clap_output_events_t list_{};
};
// The three events a click on a button makes: the gesture's begin, the value, the gesture's end.
std::vector<RecordedEvent> clickEvents(clap_id parameter, double value);

// Stereo audio, non-interleaved, as the VST 2 edition's test host has it.
using Audio = testhost::Stereo;

// One process call over frames frames from offset, from in to out (the same buffers when in and out
// are the same object).
clap_process_status process(const clap_plugin_t* plugin, Audio& in, Audio& out, std::size_t offset,
                            std::uint32_t frames, const clap_input_events_t* events = nullptr,
                            const clap_output_events_t* outEvents = nullptr);

// Whether a fresh block folds to mono: tests/HostHarness.h's probe, read as it reads a VST 2 effect's.
using testhost::Mode;
Mode observeMode(const clap_plugin_t* plugin, std::uint32_t blockFrames);

// Streams over memory that move at most chunk bytes a call; failing ones answer -1.
struct MemoryOutput {
    explicit MemoryOutput(std::size_t chunk = std::numeric_limits<std::size_t>::max(), bool fails = false);
    const clap_ostream_t* stream() const { return &stream_; }
    std::vector<unsigned char> bytes;

private:
    std::size_t chunk_;
    bool fails_;
    clap_ostream_t stream_{};
};
struct MemoryInput {
    explicit MemoryInput(std::vector<unsigned char> bytes, std::size_t chunk = std::numeric_limits<std::size_t>::max(),
                         bool fails = false);
    const clap_istream_t* stream() const { return &stream_; }

private:
    std::vector<unsigned char> bytes_;
    std::size_t at_ = 0;
    std::size_t chunk_;
    bool fails_;
    clap_istream_t stream_{};
};

double parameterValue(const Instance& instance, clap_id id = 0);

}  // namespace claphost
