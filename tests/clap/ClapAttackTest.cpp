// SPDX-License-Identifier: MIT
// Hosts that break CLAP's rules: calls from the wrong thread where the host says which thread is which
// (clap.thread-check), calls out of order, and null and odd arguments. Each gets the refused answer
// or is ignored, and the instance goes on working.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "BlockFrames.h"
#include "ClapTestHost.h"

using namespace claphost;

namespace {

// A thread of the host's that runs what it is given, one thing at a time, while the caller waits.
class HostThread {
public:
    // The thread starts serve() at once. thread_ is declared last, so lock_, changed_, work_ and
    // done_ are all initialised before the new thread touches them.
    HostThread() : thread_([this] { serve(); }) {}
    // The last job sets done_ on the thread itself, so serve() leaves its loop after clearing
    // work_ and waking this run(); only then can join() return.
    ~HostThread() {
        run([this] { done_ = true; });
        thread_.join();
    }
    // Handed to TestHost::setAudioThread, so the host's thread check names this thread as the
    // audio thread.
    std::thread::id id() const { return thread_.get_id(); }
    // Blocks the caller until serve() has run the work on this thread. work_ may point at the
    // caller's own function object because the caller cannot return before serve() clears the
    // pointer. The work runs with lock_ held, so it must not call run() on the same HostThread,
    // which would lock lock_ a second time.
    void run(const std::function<void()>& work) {
        std::unique_lock<std::mutex> hold(lock_);
        work_ = &work;
        changed_.notify_all();
        // The predicate guards against spurious wake-ups. It also covers the case where serve()
        // finished the work before this wait began.
        changed_.wait(hold, [this] { return work_ == nullptr; });
    }

private:
    // lock_ is held except inside wait(), so the work and the hand-over of work_ never overlap
    // with run() storing the next job.
    void serve() {
        std::unique_lock<std::mutex> hold(lock_);
        while (!done_) {
            changed_.wait(hold, [this] { return work_ != nullptr; });
            (*work_)();
            // Clearing work_ before notifying is what releases the waiting run() and leaves the
            // slot free for the next job.
            work_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    // Non-null only from the moment run() stores it until serve() has run it.
    const std::function<void()>* work_ = nullptr;
    // Only written by the job the destructor hands in, which runs on this thread under lock_.
    bool done_ = false;
    std::thread thread_;
};

// Each test gets a fresh host and instance. SetUp stops the test if the library did not load or
// init failed, so the tests below may use plugin() without checks.
class ClapAttack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(instance.plugin, nullptr) << clapPluginPath() << ": " << sharedLibrary().error();
        ASSERT_TRUE(instance.initialised);
    }
    const clap_plugin_t* plugin() const { return instance.plugin; }
    // One block of kBlockFrames frames, with the same Audio given as input and output, and
    // optional input events.
    clap_process_status processBlock(const clap_input_events_t* events = nullptr) {
        Audio audio(testhost::kBlockFrames);
        return process(plugin(), audio, audio, 0, testhost::kBlockFrames, events);
    }
    // Sets parameter id 0 through flush, outside process. This is how the tests check whether a
    // flush from a given thread, in a given state, is accepted.
    void setValue(double value) {
        InputEvents events;
        events.addValue(0, value);
        instance.params->flush(plugin(), events.list(), nullptr);
    }

    // host is declared before instance, so it is built first, can be handed to the Instance, and
    // outlives it.
    TestHost host;
    Instance instance{host};
};

// A call the main thread may make, and whether its answer is the refusal.
struct MainThreadCall {
    const char* name;
    // Makes the call on the instance and returns true when the answer is the refusal. The refusal
    // is false for the bool calls and zero for the counts and the latency.
    std::function<bool(const Instance&)> refused;
};

// The calls that CLAP reserves for the main thread. Each entry is checked by running it on the
// audio thread.
std::vector<MainThreadCall> mainThreadCalls() {
    return {
        {"activate", [](const Instance& i) { return !i.plugin->activate(i.plugin, 44100.0, 1, 512); }},
        {"ports count",
         [](const Instance& i) {
             const auto* ports = i.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
             return ports->count(i.plugin, true) == 0;
         }},
        {"parameter count", [](const Instance& i) { return i.params->count(i.plugin) == 0; }},
        {"parameter info",
         [](const Instance& i) {
             clap_param_info_t info{};
             return !i.params->get_info(i.plugin, 0, &info);
         }},
        {"parameter value",
         [](const Instance& i) {
             double value = 0.0;
             return !i.params->get_value(i.plugin, 0, &value);
         }},
        {"value to text",
         [](const Instance& i) {
             char text[16];
             // A valid 16-byte buffer, so a refusal can only come from the thread, not from the
             // arguments.
             return !i.params->value_to_text(i.plugin, 0, 1.0, text, sizeof text);
         }},
        {"latency",
         [](const Instance& i) { return i.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY)->get(i.plugin) == 0; }},
        {"state save",
         [](const Instance& i) {
             MemoryOutput out;
             // A refused save must also have written nothing to the stream, not merely returned
             // false.
             return !i.state->save(i.plugin, out.stream()) && out.bytes.empty();
         }},
        {"gui create", [](const Instance& i) { return !i.gui->create(i.plugin, kWindowApi, false); }},
    };
}

}  // namespace

// Runs the main thread's calls on the thread the host calls its audio thread, and the audio
// thread's calls on the test's own thread, which counts as the main thread.
TEST_F(ClapAttack, MainThreadCallsFromTheAudioThreadAndTheReverseAreRefused) {
    HostThread audio;
    host.setAudioThread(audio.id());
    for (const MainThreadCall& call : mainThreadCalls())
        audio.run([&] { EXPECT_TRUE(call.refused(instance)) << call.name; });
    // Three more main-thread calls whose effect can only be seen afterwards: a flush to 0, a state
    // load, and destroy. If any of them were carried out, the default value 1.0 would change or
    // the instance would be gone.
    audio.run([&] {
        InputEvents events;
        events.addValue(0, 0.0);
        instance.params->flush(plugin(), events.list(), nullptr);  // the main thread's while inactive
        // Whatever these bytes hold, the load must be refused because of the thread it comes from.
        MemoryInput zero({'T', 'v', 'S', 't', 1, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_FALSE(instance.state->load(plugin(), zero.stream()));
        plugin()->destroy(plugin());
    });
    // The instance still answers after the destroy on the audio thread, and still holds the
    // default 1.0, so the flush and the load were ignored as well.
    EXPECT_EQ(parameterValue(instance), 1.0) << "nothing the audio thread asked of the main thread's was done";

    ASSERT_TRUE(plugin()->activate(plugin(), 44100.0, 1, testhost::kBlockFrames));
    // start_processing belongs to the audio thread, so it is refused from the main thread even
    // though the instance is active.
    EXPECT_FALSE(plugin()->start_processing(plugin()));
    EXPECT_EQ(processBlock(), CLAP_PROCESS_ERROR) << "process on the main thread";
    setValue(0.0);  // a flush while active belongs to the audio thread
    EXPECT_EQ(parameterValue(instance), 1.0);
    audio.run([&] {
        EXPECT_TRUE(plugin()->start_processing(plugin()));
        // deactivate is the main thread's call, so here it is ignored and the process call below
        // still continues.
        plugin()->deactivate(plugin());
        EXPECT_EQ(processBlock(), CLAP_PROCESS_CONTINUE) << "still active";
        // From the audio thread, while active, the flush is accepted. The PassThrough mode over
        // the next block is what the value 0.0 sounds like.
        setValue(0.0);
        EXPECT_EQ(observeMode(plugin(), testhost::kBlockFrames), Mode::PassThrough);
        plugin()->stop_processing(plugin());
    });
    EXPECT_EQ(parameterValue(instance), 0.0);
    // The main thread ends the activation that the audio thread's deactivate left standing.
    plugin()->deactivate(plugin());
}

// Calls made in the wrong state are refused or ignored. Each check below shows that the instance's
// state is unchanged and it still processes.
TEST_F(ClapAttack, OutOfOrderCallsAreRefusedAndTheInstanceGoesOn) {
    EXPECT_EQ(processBlock(), CLAP_PROCESS_ERROR) << "before activate";
    EXPECT_FALSE(plugin()->start_processing(plugin())) << "before activate";
    // These three return nothing. That they were ignored shows later, when activate still succeeds
    // and the value is still the default.
    plugin()->deactivate(plugin());
    plugin()->stop_processing(plugin());
    plugin()->reset(plugin());
    // Instance has already run init once (SetUp asserted initialised).
    EXPECT_TRUE(plugin()->init(plugin())) << "a second init changes nothing";
    ASSERT_TRUE(instance.start(testhost::kBlockFrames));
    // A second activate while active is refused, even with another rate and size, and the first
    // activation stays in force.
    EXPECT_FALSE(plugin()->activate(plugin(), 48000.0, 1, 64)) << "a second activate";
    EXPECT_EQ(processBlock(), CLAP_PROCESS_CONTINUE);
    plugin()->reset(plugin());
    // reset while active does not touch the parameter: the default 1.0 still plays as Mono.
    EXPECT_EQ(observeMode(plugin(), testhost::kBlockFrames), Mode::Mono);
    plugin()->deactivate(plugin());
    EXPECT_EQ(processBlock(), CLAP_PROCESS_ERROR) << "after deactivate";
    // After deactivate, a new activate at another rate is allowed, and processing resumes.
    ASSERT_TRUE(plugin()->activate(plugin(), 96000.0, 1, testhost::kBlockFrames)) << "again after deactivate";
    EXPECT_EQ(processBlock(), CLAP_PROCESS_CONTINUE);
    // Destroyed while active, without deactivate: it deactivates itself.
    plugin()->destroy(plugin());
    // The plug-in no longer exists after destroy, so the fixture's pointer to it is cleared.
    instance.plugin = nullptr;
}

TEST_F(ClapAttack, ActivationOutsideCLAPsBoundsIsRefused) {
    struct Case {
        double sampleRate;
        std::uint32_t maxFrames;
    };
    // Bad sample rates are zero, negative, NaN, infinite and huge. Bad maximum frame counts are 0,
    // 0x80000000 and 0xFFFFFFFF. The minimum frame count is 1 in every case, so only the named
    // value is out of bounds.
    for (const Case& c : {Case{0.0, 512}, Case{-44100.0, 512}, Case{std::numeric_limits<double>::quiet_NaN(), 512},
                          Case{std::numeric_limits<double>::infinity(), 512}, Case{1e300, 512}, Case{44100.0, 0},
                          Case{44100.0, 0x80000000u}, Case{44100.0, 0xFFFFFFFFu}})
        EXPECT_FALSE(plugin()->activate(plugin(), c.sampleRate, 1, c.maxFrames)) << c.sampleRate << " " << c.maxFrames;
    // The smallest accepted size: minimum and maximum frames both 1.
    EXPECT_TRUE(plugin()->activate(plugin(), 44100.0, 1, 1)) << "one frame at most is a block size hosts use";
    plugin()->deactivate(plugin());
}

// Process calls a host should not make: each gets the answer shown, and the stream goes on.
TEST_F(ClapAttack, OddProcessCallsAreAnsweredAndTheStreamGoesOn) {
    // 1 << 20 is 1048576 frames. It is both the maximum passed to start and the size of the
    // buffers, so the second case fills them exactly.
    constexpr std::uint32_t kLargest = 1u << 20;
    ASSERT_TRUE(instance.start(kLargest));
    Audio audio(kLargest);
    float* channels[] = {audio.left.data(), audio.right.data()};
    // The same left pointer as channels, but a null right channel.
    float* missing[] = {audio.left.data(), nullptr};
    clap_audio_buffer_t stereo{channels, nullptr, 2, 0, 0};
    clap_audio_buffer_t mono{channels, nullptr, 1, 0, 0};
    // channel_count says 2, but data32 is null, so the only data would be 64-bit data, and that is
    // null as well.
    clap_audio_buffer_t noData{nullptr, nullptr, 2, 0, 0};
    clap_audio_buffer_t halfData{missing, nullptr, 2, 0, 0};
    struct Case {
        const char* name;
        std::uint32_t frames;
        clap_audio_buffer_t* in;
        std::uint32_t inCount;
        clap_audio_buffer_t* out;
        std::uint32_t outCount;
        clap_process_status expected;
    };
    // Only the first two cases are valid. The third asks for 1048577 frames, one more than the
    // activation allowed. Each of the others lacks a buffer, a channel or 32-bit data.
    const Case cases[] = {
        {"zero frames and no buffers", 0, nullptr, 0, nullptr, 0, CLAP_PROCESS_CONTINUE},
        {"the largest call", kLargest, &stereo, 1, &stereo, 1, CLAP_PROCESS_CONTINUE},
        {"more than the largest call", kLargest + 1, &stereo, 1, &stereo, 1, CLAP_PROCESS_ERROR},
        {"no inputs", 64, nullptr, 0, &stereo, 1, CLAP_PROCESS_ERROR},
        {"no outputs", 64, &stereo, 1, nullptr, 0, CLAP_PROCESS_ERROR},
        {"a count without buffers", 64, nullptr, 1, nullptr, 1, CLAP_PROCESS_ERROR},
        {"one channel", 64, &mono, 1, &stereo, 1, CLAP_PROCESS_ERROR},
        {"no 32-bit data", 64, &noData, 1, &stereo, 1, CLAP_PROCESS_ERROR},
        {"a channel without data", 64, &stereo, 1, &halfData, 1, CLAP_PROCESS_ERROR},
    };
    for (const Case& c : cases) {
        // Value-initialised, so no event lists and no transport are given.
        clap_process_t call{};
        // -1 is CLAP's value for a steady time that is not known.
        call.steady_time = -1;
        call.frames_count = c.frames;
        call.audio_inputs = c.in;
        call.audio_inputs_count = c.inCount;
        call.audio_outputs = c.out;
        call.audio_outputs_count = c.outCount;
        EXPECT_EQ(plugin()->process(plugin(), &call), c.expected) << c.name;
    }
    // A null process structure gets the error too, rather than being read.
    EXPECT_EQ(plugin()->process(plugin(), nullptr), CLAP_PROCESS_ERROR);
    // The largest call ended the stream on a block boundary.
    EXPECT_EQ(observeMode(plugin(), testhost::kBlockFrames), Mode::Mono);
}

// Events the plug-in has no use for, or cannot read, are passed over; the ones it knows still apply.
TEST_F(ClapAttack, EventsItCannotUseArePassedOver) {
    // An event list whose size is set on its own, apart from the events it holds. This lets a test
    // model a host whose count is larger than its list. ctx points back at the OddList.
    struct OddList {
        clap_input_events_t list{};
        std::uint32_t size = 0;
        std::vector<const clap_event_header_t*> events;
    };
    // Parameter id 99 does not exist.
    clap_event_param_value_t unknownParameter{};
    unknownParameter.header = {sizeof unknownParameter, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    unknownParameter.param_id = 99;
    // Parameter id 0 and value 0.0, but in event space 7. If read as a core event, it would set
    // the value to 0.
    clap_event_param_value_t otherSpace = unknownParameter;
    otherSpace.param_id = 0;
    otherSpace.header.space_id = 7;
    // Core space, id 0, value 0.0, but its header claims only the header's size. Reading the value
    // beyond that size would set the parameter to 0.
    clap_event_param_value_t tooShort = otherSpace;
    tooShort.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    tooShort.header.size = sizeof(clap_event_header_t);
    // A modulation event, not a value event; value-initialisation makes its param_id 0.
    clap_event_param_mod_t modulation{};
    modulation.header = {sizeof modulation, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    modulation.amount = -1.0;
    // The one event that may apply: core space, the full size, id 0 and value 0.0.
    clap_event_param_value_t off = otherSpace;
    off.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    off.value = 0.0;

    OddList odd;
    // The nullptr at index 1 is a list entry that has no event.
    odd.events = {&unknownParameter.header, nullptr, &otherSpace.header, &tooShort.header, &modulation.header};
    odd.size = 1000;  // more than it holds: get answers null past its end
    odd.list.ctx = &odd;
    odd.list.size = [](const clap_input_events_t* list) { return static_cast<const OddList*>(list->ctx)->size; };
    odd.list.get = [](const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t* {
        const auto& events = static_cast<const OddList*>(list->ctx)->events;
        return index < events.size() ? events[index] : nullptr;
    };
    // Inactive, so flush is the right call. None of the entries may move the value from its
    // default of 1.0.
    instance.params->flush(plugin(), &odd.list, nullptr);
    EXPECT_EQ(parameterValue(instance), 1.0);
    // A list whose size and get are null pointers, and then no list at all: both are passed over
    // without a change.
    clap_input_events_t empty{};
    instance.params->flush(plugin(), &empty, nullptr);
    instance.params->flush(plugin(), nullptr, nullptr);

    ASSERT_TRUE(instance.start(testhost::kBlockFrames));
    // The same odd list inside process, where 1000 entries are claimed but only five exist, still
    // lets processing continue.
    EXPECT_EQ(processBlock(&odd.list), CLAP_PROCESS_CONTINUE);
    odd.events.push_back(&off.header);
    // The size now matches the six entries held, so the appended event is reached. Its 0.0 is
    // heard as PassThrough.
    odd.size = static_cast<std::uint32_t>(odd.events.size());
    EXPECT_EQ(processBlock(&odd.list), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(observeMode(plugin(), testhost::kBlockFrames), Mode::PassThrough);
}

TEST_F(ClapAttack, NullAndOddArgumentsGetTheRefusedAnswer) {
    // Null and unknown extension ids both give no extension.
    EXPECT_EQ(plugin()->get_extension(plugin(), nullptr), nullptr);
    EXPECT_EQ(plugin()->get_extension(plugin(), "clap.no-such-extension"), nullptr);
    const auto* ports = instance.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    // Each of these passes null where the answer would be written, or null as the text to read.
    EXPECT_FALSE(ports->get(plugin(), 0, true, nullptr));
    EXPECT_FALSE(instance.params->get_info(plugin(), 0, nullptr));
    EXPECT_FALSE(instance.params->get_value(plugin(), 0, nullptr));
    EXPECT_FALSE(instance.params->value_to_text(plugin(), 0, 1.0, nullptr, 16));
    double value = 0.0;
    EXPECT_FALSE(instance.params->text_to_value(plugin(), 0, nullptr, &value));
    EXPECT_FALSE(instance.params->text_to_value(plugin(), 0, "1.00", nullptr));
    // 5 is not a parameter id.
    EXPECT_FALSE(instance.params->text_to_value(plugin(), 5, "1.00", &value));

    const clap_plugin_gui_t* gui = instance.gui;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Before create, the editor's calls are refused, and destroy at 295 is ignored.
    EXPECT_FALSE(gui->get_size(plugin(), &width, &height)) << "before create";
    EXPECT_FALSE(gui->set_scale(plugin(), 2.0)) << "before create";
    EXPECT_FALSE(gui->show(plugin())) << "before create";
    EXPECT_FALSE(gui->set_parent(plugin(), nullptr)) << "before create";
    gui->destroy(plugin());
    EXPECT_FALSE(gui->create(plugin(), nullptr, false));
    // An API other than the platform's window API is refused.
    EXPECT_FALSE(gui->create(plugin(), "cocoa", false));
    EXPECT_FALSE(gui->is_api_supported(plugin(), nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    // The preferred API is the one the later create and set_parent calls use.
    ASSERT_TRUE(gui->get_preferred_api(plugin(), &api, &floating));
    EXPECT_FALSE(floating);
    // The editor only embeds, so the floating variant of its own API is refused too.
    EXPECT_FALSE(gui->is_api_supported(plugin(), api, true)) << "never floating";
    EXPECT_FALSE(gui->create(plugin(), api, true));
    EXPECT_FALSE(gui->get_preferred_api(plugin(), nullptr, &floating));
    ASSERT_TRUE(gui->create(plugin(), api, false));
    EXPECT_FALSE(gui->create(plugin(), api, false)) << "a second create";
    // A null width pointer is refused, even with a valid height pointer.
    EXPECT_FALSE(gui->get_size(plugin(), nullptr, &height));
    EXPECT_FALSE(gui->set_parent(plugin(), nullptr));
    // A window of another API, a window of the right API with a null handle, and a window with no
    // API are each refused as a parent.
    const clap_window_t otherApi{"cocoa", {nullptr}};
    EXPECT_FALSE(gui->set_parent(plugin(), &otherApi));
    const clap_window_t noWindow{api, {nullptr}};
    EXPECT_FALSE(gui->set_parent(plugin(), &noWindow));
    const clap_window_t noApi{nullptr, {nullptr}};
    EXPECT_FALSE(gui->set_parent(plugin(), &noApi));
    // Zero, negative and NaN scales are refused.
    for (const double scale : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(gui->set_scale(plugin(), scale)) << scale;
    EXPECT_FALSE(gui->can_resize(plugin()));
    // The editor cannot resize, so only its own current size is accepted by set_size.
    EXPECT_FALSE(gui->set_size(plugin(), 500, 500));
    ASSERT_TRUE(gui->get_size(plugin(), &width, &height));
    EXPECT_TRUE(gui->set_size(plugin(), width, height)) << "its own size";
    EXPECT_FALSE(gui->set_transient(plugin(), &noWindow));
    // A null title is ignored.
    gui->suggest_title(plugin(), nullptr);
    gui->destroy(plugin());
    // A second destroy after the editor is gone is ignored.
    gui->destroy(plugin());
}
