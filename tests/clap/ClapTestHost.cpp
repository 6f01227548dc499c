// SPDX-License-Identifier: MIT
#include "ClapTestHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "HostPlatform.h"

namespace claphost {

// The path is worked out once, on the first call, and kept in a function-local static. An unset or
// empty TAVRIN_CLAP_PLUGIN_PATH falls back to the build-time TAVRIN_CLAP_PATH. Later changes to
// the environment are therefore never seen.
const std::string& clapPluginPath() {
    static const std::string path = [] {
        const char* chosen = std::getenv("TAVRIN_CLAP_PLUGIN_PATH");
        return std::string(chosen != nullptr && *chosen != '\0' ? chosen : TAVRIN_CLAP_PATH);
    }();
    return path;
}

// Each step stops at the first failure and leaves error_ saying which step failed. initialised_
// turns true only when init returns true, and factory() and the destructor both check it, so a
// library that loaded but failed init is unloaded without deinit.
ClapLibrary::ClapLibrary(const std::string& path) {
    handle_ = testhost::openLibrary(path, error_);
    if (handle_ == nullptr) return;
    entry_ = static_cast<const clap_plugin_entry_t*>(testhost::findSymbol(handle_, "clap_entry"));
    if (entry_ == nullptr) {
        error_ = "no clap_entry";
        return;
    }
    initialised_ = entry_->init(path.c_str());
    if (!initialised_) error_ = "the entry's init failed";
}

// deinit runs before the library is unloaded, because entry_ points into the library's own memory.
ClapLibrary::~ClapLibrary() {
    if (initialised_) entry_->deinit();
    if (handle_ != nullptr) testhost::closeLibrary(handle_);
}

// The factory is asked for only after a successful init. A null from get_factory is passed on as
// null.
const clap_plugin_factory_t* ClapLibrary::factory() const {
    if (!initialised_) return nullptr;
    return static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// Built on first use and destroyed with the program's statics, so every Instance made with the
// default argument shares this one init and deinit.
const ClapLibrary& sharedLibrary() {
    static const ClapLibrary library(clapPluginPath());
    return library;
}

// The callbacks are captureless lambdas turned into function pointers, and each finds its TestHost
// through host_data, which is set to this. The object must therefore stay at its address for as
// long as the plug-in holds host().
TestHost::TestHost(HostOffers offers)
    : offers_(offers), mainThread_(std::this_thread::get_id()), audioThread_(mainThread_) {
    host_.clap_version = CLAP_VERSION;
    host_.host_data = this;
    host_.name = "Tavrin CLAP test host";
    host_.vendor = "tavrin-audio.org";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = &TestHost::extension;
    host_.request_restart = [](const clap_host_t*) {};
    // The request counters are atomics, so a request made from another thread is counted without a
    // data race.
    host_.request_process = [](const clap_host_t* host) { ++mutableOf(host).processRequests; };
    host_.request_callback = [](const clap_host_t*) {};

    threadCheck_.is_main_thread = [](const clap_host_t* host) {
        return std::this_thread::get_id() == of(host).mainThread_;
    };
    threadCheck_.is_audio_thread = [](const clap_host_t* host) {
        return std::this_thread::get_id() == of(host).audioThread_;
    };
    params_.rescan = [](const clap_host_t*, clap_param_rescan_flags) {};
    params_.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    params_.request_flush = [](const clap_host_t* host) { ++mutableOf(host).flushRequests; };
    // Ids start at nextTimer_ (7) and rise by one per registration, and they are never reused. For
    // example, the first two registrations get 7 and 8. Registration always succeeds.
    timerSupport_.register_timer = [](const clap_host_t* host, std::uint32_t periodMs, clap_id* id) {
        TestHost& self = mutableOf(host);
        *id = self.nextTimer_++;
        self.timers.push_back({*id, periodMs});
        return true;
    };
    // Removes one matching entry. It answers false for an id that is not registered, such as one
    // already removed.
    timerSupport_.unregister_timer = [](const clap_host_t* host, clap_id id) {
        auto& timers = mutableOf(host).timers;
        const auto found = std::find_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; });
        if (found == timers.end()) return false;
        timers.erase(found);
        return true;
    };
    // Flags are ignored and duplicates are kept. unregister_fd removes one occurrence per call, so
    // a descriptor registered twice needs two unregisters.
    fdSupport_.register_fd = [](const clap_host_t* host, int fd, clap_posix_fd_flags_t) {
        mutableOf(host).descriptors.push_back(fd);
        return true;
    };
    fdSupport_.modify_fd = [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; };
    fdSupport_.unregister_fd = [](const clap_host_t* host, int fd) {
        auto& descriptors = mutableOf(host).descriptors;
        const auto found = std::find(descriptors.begin(), descriptors.end(), fd);
        if (found == descriptors.end()) return false;
        descriptors.erase(found);
        return true;
    };
}

// An extension is returned only when its HostOffers flag is set. Any other id, or one whose flag
// is off, gets null, which lets a test play a host without that extension.
const void* CLAP_ABI TestHost::extension(const clap_host_t* host, const char* id) {
    const TestHost& self = of(host);
    if (self.offers_.threadCheck && std::strcmp(id, CLAP_EXT_THREAD_CHECK) == 0) return &self.threadCheck_;
    if (self.offers_.params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &self.params_;
    if (self.offers_.timers && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &self.timerSupport_;
    if (self.offers_.descriptors && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &self.fdSupport_;
    return nullptr;
}

// Only the factory's first descriptor is used. When the factory, descriptor or plug-in is missing,
// plugin stays null and no extension is queried.
Instance::Instance(TestHost& host, const ClapLibrary& library) {
    const clap_plugin_factory_t* factory = library.factory();
    if (factory == nullptr) return;
    const clap_plugin_descriptor_t* descriptor = factory->get_plugin_descriptor(factory, 0);
    if (descriptor == nullptr) return;
    plugin = factory->create_plugin(factory, host.host(), descriptor->id);
    if (plugin == nullptr) return;
    initialised = plugin->init(plugin);
    // The extensions are asked for after init. One the plug-in does not offer stays null.
    params = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    state = extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    gui = extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
}

Instance::~Instance() { destroy(); }

// Activation asks for between 1 and maxFrames frames per call. started_ is set as soon as
// activation succeeds, so stop() runs even when start_processing fails.
bool Instance::start(std::uint32_t maxFrames, double sampleRate) {
    if (!plugin->activate(plugin, sampleRate, 1, maxFrames)) return false;
    started_ = true;
    return plugin->start_processing(plugin);
}

// Does nothing unless start activated the plug-in. After the first call started_ is false, so a
// second call is a no-op.
void Instance::stop() {
    if (!started_) return;
    plugin->stop_processing(plugin);
    plugin->deactivate(plugin);
    started_ = false;
}

// Setting plugin to null makes destroy idempotent, so the destructor does nothing after an
// explicit destroy. Stopping first makes deactivation come before destruction.
void Instance::destroy() {
    if (plugin == nullptr) return;
    stop();
    plugin->destroy(plugin);
    plugin = nullptr;
}

// list_.ctx points at this object, so list() is usable only while this InputEvents lives at this
// address. get answers null for an index past the end instead of reading beyond the vector.
InputEvents::InputEvents() {
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* list) {
        return static_cast<std::uint32_t>(static_cast<const InputEvents*>(list->ctx)->events_.size());
    };
    list_.get = [](const clap_input_events_t* list, std::uint32_t index) -> const clap_event_header_t* {
        const auto& events = static_cast<const InputEvents*>(list->ctx)->events_;
        return index < events.size() ? &events[index].header : nullptr;
    };
}

void InputEvents::addValue(clap_id id, double value, std::uint32_t time) {
    clap_event_param_value_t event{};
    event.header = {sizeof event, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    events_.push_back(event);
}

// Pushes are refused once room_ events are recorded. For example, OutputEvents(2) accepts two
// events and returns false on the third. Only value and gesture events keep a parameter. Every
// other type is recorded with CLAP_INVALID_ID and 0.0.
OutputEvents::OutputEvents(std::size_t room) : room_(room) {
    list_.ctx = this;
    list_.try_push = [](const clap_output_events_t* list, const clap_event_header_t* event) {
        auto* self = static_cast<OutputEvents*>(list->ctx);
        if (self->events.size() >= self->room_) return false;
        RecordedEvent recorded{event->type, CLAP_INVALID_ID, 0.0};
        if (event->type == CLAP_EVENT_PARAM_VALUE) {
            const auto* value = reinterpret_cast<const clap_event_param_value_t*>(event);
            recorded.parameter = value->param_id;
            recorded.value = value->value;
        } else if (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END) {
            recorded.parameter = reinterpret_cast<const clap_event_param_gesture_t*>(event)->param_id;
        }
        self->events.push_back(recorded);
        return true;
    };
}

// The order matches what OutputEvents records, so a test can compare whole vectors with
// RecordedEvent's operator==.
std::vector<RecordedEvent> clickEvents(clap_id parameter, double value) {
    return {{CLAP_EVENT_PARAM_GESTURE_BEGIN, parameter, 0.0},
            {CLAP_EVENT_PARAM_VALUE, parameter, value},
            {CLAP_EVENT_PARAM_GESTURE_END, parameter, 0.0}};
}

// The channel pointers start at offset, so the buffers must hold offset + frames samples. Calls
// with growing offsets walk through one long buffer. steady_time of -1 tells the plug-in the time
// is unknown, and both buffers report no latency and no constant channels.
clap_process_status process(const clap_plugin_t* plugin, Audio& in, Audio& out, std::size_t offset,
                            std::uint32_t frames, const clap_input_events_t* events,
                            const clap_output_events_t* outEvents) {
    float* inputs[] = {in.left.data() + offset, in.right.data() + offset};
    float* outputs[] = {out.left.data() + offset, out.right.data() + offset};
    clap_audio_buffer_t input{inputs, nullptr, 2, 0, 0};
    clap_audio_buffer_t output{outputs, nullptr, 2, 0, 0};
    clap_process_t call{};
    call.steady_time = -1;
    call.frames_count = frames;
    call.audio_inputs = &input;
    call.audio_outputs = &output;
    call.audio_inputs_count = 1;
    call.audio_outputs_count = 1;
    call.in_events = events;
    call.out_events = outEvents;
    return plugin->process(plugin, &call);
}

// Both calls write into the same out, and the second overwrites the first. The mode is therefore
// read from the plug-in's output for silence that follows the probe block.
Mode observeMode(const clap_plugin_t* plugin, std::uint32_t blockFrames) {
    Audio probe = testhost::modeProbe(blockFrames);
    Audio out(blockFrames);
    process(plugin, probe, out, 0, blockFrames);
    Audio silence(blockFrames);
    process(plugin, silence, out, 0, blockFrames);
    return testhost::modeOfProbeOutput(out);
}

// Each write stores at most chunk_ bytes and returns the count, so a small chunk forces the
// plug-in to handle partial writes. For example, chunk 3 and a 10-byte write store 3 bytes and
// return 3. A failing stream stores nothing.
MemoryOutput::MemoryOutput(std::size_t chunk, bool fails) : chunk_(chunk), fails_(fails) {
    stream_.ctx = this;
    stream_.write = [](const clap_ostream_t* stream, const void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<MemoryOutput*>(stream->ctx);
        if (self->fails_) return -1;
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(size, self->chunk_));
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        self->bytes.insert(self->bytes.end(), bytes, bytes + taken);
        return static_cast<std::int64_t>(taken);
    };
}

// Each read gives the smallest of the request, chunk_ and the bytes left, and returns 0 at the
// end. For example, with 10 bytes and chunk 4, reads give 4, 4, 2, then 0.
MemoryInput::MemoryInput(std::vector<unsigned char> bytes, std::size_t chunk, bool fails)
    : bytes_(std::move(bytes)), chunk_(chunk), fails_(fails) {
    stream_.ctx = this;
    stream_.read = [](const clap_istream_t* stream, void* buffer, std::uint64_t size) -> std::int64_t {
        auto* self = static_cast<MemoryInput*>(stream->ctx);
        if (self->fails_) return -1;
        const std::size_t given =
            static_cast<std::size_t>(std::min<std::uint64_t>({size, self->chunk_, self->bytes_.size() - self->at_}));
        if (given > 0) std::memcpy(buffer, self->bytes_.data() + self->at_, given);
        self->at_ += given;
        return static_cast<std::int64_t>(given);
    };
}

// Needs instance.params to be non-null. It returns -2.0 when get_value fails. The starting -1.0 is
// returned only if get_value reports success without writing a value.
double parameterValue(const Instance& instance, clap_id id) {
    double value = -1.0;
    if (!instance.params->get_value(instance.plugin, id, &value)) return -2.0;
    return value;
}

}  // namespace claphost
