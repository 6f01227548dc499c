// SPDX-License-Identifier: MIT
// One instance of the CLAP edition: the effect held through its C interface (an EffectInstance for
// the audio, and one more for the editor while there is one), its parameter, latency, state and
// editor. Every function a host calls answers as to a refused request (false, 0, null, an error)
// when the call comes from a thread its role forbids, where the host says so through
// clap.thread-check, or when a C++ exception would otherwise leave it.
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

#include "ClapEditor.h"
#include "ClapState.h"
#include "EditQueue.h"
#include "EffectFacts.h"
#include "EffectInstance.h"
#include "TavrinClap.h"

namespace adapter::clap {
namespace {

using adapter::facts::kParameterCount;
using adapter::facts::kParameters;

constexpr std::uint32_t kChannels = 2;
// The effect counts a call's frames in a signed 32-bit integer.
constexpr std::uint32_t kMostFramesPerCall = INT32_MAX;
constexpr int kSteps = 2;

// A parameter's id, which saved automation names: its index, which never changes for a parameter.
constexpr clap_id idOf(std::int32_t index) { return static_cast<clap_id>(index); }
std::int32_t indexOf(clap_id id) {
    return id < static_cast<clap_id>(kParameterCount) ? static_cast<std::int32_t>(id) : -1;
}

// What a host's value stores. Every parameter is a button of two steps, 0 and 1, and CLAP takes a
// stepped value as its integer part; beyond the range it is the nearer step.
float stepOf(double value) { return value >= 1.0 ? 1.0f : 0.0f; }

void copyText(char* to, std::size_t capacity, const char* from) {
    const std::size_t length = std::min(std::strlen(from), capacity - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

template <typename Extension>
const Extension* hostExtension(const clap_host_t* host, const char* id) {
    if (host->get_extension == nullptr) return nullptr;
    return static_cast<const Extension*>(host->get_extension(host, id));
}

class Plugin {
public:
    explicit Plugin(const clap_host_t* host);
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin_t* record() const { return &record_; }
    static Plugin* of(const clap_plugin_t* plugin) {
        return plugin != nullptr ? static_cast<Plugin*>(plugin->plugin_data) : nullptr;
    }

    bool init();
    void destroy();
    bool activate(double sampleRate, std::uint32_t minFrames, std::uint32_t maxFrames);
    void deactivate();
    bool startProcessing() { return audioThread() && active_.load(std::memory_order_acquire); }
    void stopProcessing() {}
    // The effect keeps its blocks through a suspend and resume, and its C interface has no request that
    // clears them: the frames in flight come out as they would have.
    void reset() {}
    clap_process_status process(const clap_process_t* process);
    const void* extension(const char* id);
    void onMainThread() {}

    std::uint32_t portCount(bool) { return mainThread() ? 1 : 0; }
    bool portInfo(std::uint32_t index, bool isInput, clap_audio_port_info_t* info);

    std::uint32_t parameterCount() { return mainThread() ? kParameterCount : 0; }
    bool parameterInfo(std::uint32_t index, clap_param_info_t* info);
    bool parameterValue(clap_id id, double* value);
    bool valueToText(clap_id id, double value, char* display, std::uint32_t size);
    bool textToValue(clap_id id, const char* display, double* value);
    void flush(const clap_input_events_t* in, const clap_output_events_t* out);

    std::uint32_t latency() { return mainThread() ? facts::kLatencyFrames : 0; }

    bool saveState(const clap_ostream_t* stream);
    bool loadState(const clap_istream_t* stream);

    bool guiApiSupported(const char* api, bool floating);
    bool guiPreferredApi(const char** api, bool* floating);
    bool guiCreate(const char* api, bool floating);
    void guiDestroy();
    bool guiSetScale(double scale) { return mainThread() && editor_ != nullptr && editor_->setScale(scale); }
    bool guiSize(std::uint32_t* width, std::uint32_t* height);
    bool guiCanResize() { return false; }
    bool guiResizeHints(clap_gui_resize_hints_t*) { return false; }
    bool guiAdjustSize(std::uint32_t*, std::uint32_t*) { return false; }
    bool guiSetSize(std::uint32_t width, std::uint32_t height);
    bool guiSetParent(const clap_window_t* window);
    bool guiSetTransient(const clap_window_t*) { return false; }  // never floating
    void guiSuggestTitle(const char*) {}
    bool guiShow() { return mainThread() && editor_ != nullptr && editor_->show(); }
    bool guiHide() { return mainThread() && editor_ != nullptr && editor_->hide(); }

    void onTimer(clap_id timerId) {
        if (mainThread() && editor_ != nullptr) editor_->onTimer(timerId);
    }
    void onFd(int fd, clap_posix_fd_flags_t) {
        if (mainThread() && editor_ != nullptr) editor_->onFd(fd);
    }

private:
    bool mainThread() const { return threadCheck_ == nullptr || threadCheck_->is_main_thread(host_); }
    bool audioThread() const { return threadCheck_ == nullptr || threadCheck_->is_audio_thread(host_); }

    // Any thread; no allocation, no lock.
    void setEverywhere(std::int32_t index, float value) {
        audio_->setParameter(index, value);
        editorShare_.setParameter(index, value);
    }
    void applyHostEvents(const clap_input_events_t* in);
    void tellHostOfEdits(const clap_output_events_t* out);
    static bool tellHostOfEdit(const clap_output_events_t& out, const EditorEdit& edit);
    static void editorEdited(void* context, std::int32_t index, float value);
    bool readStepTexts();

    const clap_host_t* host_;
    clap_plugin_t record_{};
    const clap_host_thread_check_t* threadCheck_ = nullptr;
    const clap_host_params_t* hostParams_ = nullptr;
    HostIdleSupport idleSupport_;

    std::unique_ptr<EffectInstance> audio_;
    std::atomic<bool> active_{false};
    std::uint32_t maxFrames_ = 0;  // written while inactive, read while active
    EditQueue edits_;
    EditorShare editorShare_;
    std::unique_ptr<Editor> editor_;
    bool stepTextsRead_ = false;
    std::array<std::array<std::string, kSteps>, kParameterCount> stepTexts_;
};

// The host's entries into a member function: a call through a record that names no instance, or one
// that would throw, gets the refused answer, which is zero of every answer type (false, 0, null,
// CLAP_PROCESS_ERROR).
template <auto Method>
struct Entry;
template <typename Answer, typename... Arguments, Answer (Plugin::*Method)(Arguments...)>
struct Entry<Method> {
    static Answer CLAP_ABI call(const clap_plugin_t* plugin, Arguments... arguments) noexcept {
        try {
            if (Plugin* self = Plugin::of(plugin)) return (self->*Method)(arguments...);
        } catch (...) {}
        if constexpr (!std::is_void_v<Answer>) return Answer{};
    }
};

Plugin::Plugin(const clap_host_t* host) : host_(host) {
    record_.desc = &kDescriptor;
    record_.plugin_data = this;
    record_.init = Entry<&Plugin::init>::call;
    record_.destroy = Entry<&Plugin::destroy>::call;
    record_.activate = Entry<&Plugin::activate>::call;
    record_.deactivate = Entry<&Plugin::deactivate>::call;
    record_.start_processing = Entry<&Plugin::startProcessing>::call;
    record_.stop_processing = Entry<&Plugin::stopProcessing>::call;
    record_.reset = Entry<&Plugin::reset>::call;
    record_.process = Entry<&Plugin::process>::call;
    record_.get_extension = Entry<&Plugin::extension>::call;
    record_.on_main_thread = Entry<&Plugin::onMainThread>::call;
}

bool Plugin::init() {
    if (audio_ != nullptr) return true;
    threadCheck_ = hostExtension<clap_host_thread_check_t>(host_, CLAP_EXT_THREAD_CHECK);
    if (threadCheck_ != nullptr &&
        (threadCheck_->is_main_thread == nullptr || threadCheck_->is_audio_thread == nullptr))
        threadCheck_ = nullptr;
    if (!mainThread()) return false;
    hostParams_ = hostExtension<clap_host_params_t>(host_, CLAP_EXT_PARAMS);
    idleSupport_.timers = hostExtension<clap_host_timer_support_t>(host_, CLAP_EXT_TIMER_SUPPORT);
    idleSupport_.descriptors = hostExtension<clap_host_posix_fd_support_t>(host_, CLAP_EXT_POSIX_FD_SUPPORT);
    audio_ = EffectInstance::create(1);
    return audio_ != nullptr;
}

void Plugin::destroy() {
    if (!mainThread()) return;
    editor_.reset();
    deactivate();
    delete this;
}

bool Plugin::activate(double sampleRate, std::uint32_t, std::uint32_t maxFrames) {
    if (!mainThread() || audio_ == nullptr || active_.load(std::memory_order_relaxed)) return false;
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0 || sampleRate > FLT_MAX) return false;
    if (maxFrames == 0 || maxFrames > kMostFramesPerCall) return false;
    audio_->setSampleRate(static_cast<float>(sampleRate));
    audio_->setMaxFramesPerCall(static_cast<std::int32_t>(maxFrames));
    audio_->resume();
    maxFrames_ = maxFrames;
    active_.store(true, std::memory_order_release);
    return true;
}

void Plugin::deactivate() {
    if (!mainThread() || !active_.load(std::memory_order_relaxed)) return;
    active_.store(false, std::memory_order_release);
    audio_->suspend();
}

// The host's two buffers of one port, or null when the port is not there as described.
template <typename Buffer>
float* const* stereoOf(Buffer* buffers, std::uint32_t count) {
    if (buffers == nullptr || count < 1 || buffers[0].channel_count != kChannels) return nullptr;
    float** channels = buffers[0].data32;
    if (channels == nullptr || channels[0] == nullptr || channels[1] == nullptr) return nullptr;
    return channels;
}

clap_process_status Plugin::process(const clap_process_t* process) {
    if (process == nullptr || !active_.load(std::memory_order_acquire) || !audioThread()) return CLAP_PROCESS_ERROR;
    // Values from the host and from the editor apply before the call's frames.
    applyHostEvents(process->in_events);
    tellHostOfEdits(process->out_events);
    const std::uint32_t frames = process->frames_count;
    if (frames == 0) return CLAP_PROCESS_CONTINUE;
    if (frames > maxFrames_) return CLAP_PROCESS_ERROR;
    const float* const* inputs = stereoOf(process->audio_inputs, process->audio_inputs_count);
    float* const* outputs = stereoOf(process->audio_outputs, process->audio_outputs_count);
    if (inputs == nullptr || outputs == nullptr) return CLAP_PROCESS_ERROR;
    audio_->process(inputs, outputs, static_cast<std::int32_t>(frames));
    process->audio_outputs[0].constant_mask = 0;
    return CLAP_PROCESS_CONTINUE;
}

void Plugin::applyHostEvents(const clap_input_events_t* in) {
    if (in == nullptr || in->size == nullptr || in->get == nullptr) return;
    const std::uint32_t count = in->size(in);
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = in->get(in, i);
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE || header->size < sizeof(clap_event_param_value_t))
            continue;
        const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
        const std::int32_t index = indexOf(event->param_id);
        if (index >= 0) setEverywhere(index, stepOf(event->value));
    }
}

void Plugin::tellHostOfEdits(const clap_output_events_t* out) {
    // Without a list to push to, the edits wait for the next call that has one.
    if (out == nullptr || out->try_push == nullptr) return;
    EditorEdit edit;
    while (edits_.front(edit)) {
        if (!tellHostOfEdit(*out, edit)) return;
        edits_.pop();
    }
    // Edits the queue had no room for: the values they left.
    if (!edits_.takeOverflow()) return;
    for (std::int32_t index = 0; index < kParameterCount; ++index) {
        if (!tellHostOfEdit(*out, {index, audio_->getParameter(index)})) {
            edits_.markOverflow();
            return;
        }
    }
}

// A click as a host records a user's change: the gesture's begin, the value, the gesture's end.
// False when the value could not be pushed.
bool Plugin::tellHostOfEdit(const clap_output_events_t& out, const EditorEdit& edit) {
    clap_event_param_gesture_t gesture{};
    gesture.header = {sizeof gesture, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0};
    gesture.param_id = idOf(edit.index);
    if (!out.try_push(&out, &gesture.header)) return false;
    clap_event_param_value_t value{};
    value.header = {sizeof value, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    value.param_id = idOf(edit.index);
    value.note_id = -1;
    value.port_index = -1;
    value.channel = -1;
    value.key = -1;
    value.value = edit.value;
    const bool told = out.try_push(&out, &value.header);
    gesture.header.type = CLAP_EVENT_PARAM_GESTURE_END;
    out.try_push(&out, &gesture.header);
    return told;
}

// The editor instance's listener, on the main thread: the audio takes the value at once, and the host
// hears of it at its next process or flush.
void Plugin::editorEdited(void* context, std::int32_t index, float value) {
    auto* self = static_cast<Plugin*>(context);
    if (index < 0 || index >= kParameterCount) return;
    self->audio_->setParameter(index, value);
    self->edits_.push({index, value});
    if (self->hostParams_ != nullptr && self->hostParams_->request_flush != nullptr)
        self->hostParams_->request_flush(self->host_);
    else if (self->host_->request_process != nullptr)
        self->host_->request_process(self->host_);
}

bool Plugin::portInfo(std::uint32_t index, bool isInput, clap_audio_port_info_t* info) {
    if (!mainThread() || info == nullptr || index != 0) return false;
    *info = {};
    info->id = 0;
    copyText(info->name, sizeof info->name, isInput ? "Input" : "Output");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = kChannels;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = 0;  // the port of the other direction, whose id is 0 too
    return true;
}

bool Plugin::parameterInfo(std::uint32_t index, clap_param_info_t* info) {
    if (!mainThread() || info == nullptr || index >= static_cast<std::uint32_t>(kParameterCount)) return false;
    const adapter::facts::ParameterFacts& row = kParameters[index];
    *info = {};
    info->id = idOf(row.index);
    info->flags = CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE;
    copyText(info->name, sizeof info->name, row.name);
    info->min_value = 0.0;
    info->max_value = 1.0;
    info->default_value = row.initial;
    return true;
}

bool Plugin::parameterValue(clap_id id, double* value) {
    const std::int32_t index = indexOf(id);
    if (!mainThread() || audio_ == nullptr || value == nullptr || index < 0) return false;
    *value = audio_->getParameter(index);
    return true;
}

// The effect's own display of each step, "0.00" and "1.00" with the user's separator, read once from
// an instance made for it, so that the audio's instance is never moved for a text.
bool Plugin::readStepTexts() {
    if (stepTextsRead_) return true;
    std::unique_ptr<EffectInstance> texts = EffectInstance::create(1);
    if (texts == nullptr) return false;
    for (std::int32_t index = 0; index < kParameterCount; ++index)
        for (int step = 0; step < kSteps; ++step) {
            texts->setParameter(index, static_cast<float>(step));
            stepTexts_[index][step] = texts->parameterDisplay(index);
        }
    stepTextsRead_ = true;
    return true;
}

bool Plugin::valueToText(clap_id id, double value, char* display, std::uint32_t size) {
    const std::int32_t index = indexOf(id);
    if (!mainThread() || display == nullptr || size == 0 || index < 0 || !readStepTexts()) return false;
    copyText(display, size, stepTexts_[index][stepOf(value) == 1.0f ? 1 : 0].c_str());
    return true;
}

bool Plugin::textToValue(clap_id id, const char* display, double* value) {
    const std::int32_t index = indexOf(id);
    if (!mainThread() || display == nullptr || value == nullptr || index < 0 || !readStepTexts()) return false;
    for (int step = 0; step < kSteps; ++step)
        if (stepTexts_[index][step] == display) {
            *value = step;
            return true;
        }
    // A number as a user types it, with a point or with the separator of the display ("1" + it + "00").
    std::string text = display;
    const std::string& one = stepTexts_[index][1];
    const std::string separator = one.size() > 3 ? one.substr(1, one.size() - 3) : ".";
    if (const std::size_t at = text.find(separator); at != std::string::npos) text.replace(at, separator.size(), ".");
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc{} || end != text.data() + text.size()) return false;
    *value = stepOf(number);
    return true;
}

void Plugin::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    // While active, flush stands in for process, on the audio thread; otherwise on the main thread.
    if (audio_ == nullptr || !(active_.load(std::memory_order_acquire) ? audioThread() : mainThread())) return;
    applyHostEvents(in);
    tellHostOfEdits(out);
}

bool Plugin::saveState(const clap_ostream_t* stream) {
    if (!mainThread() || audio_ == nullptr || stream == nullptr) return false;
    ParameterValues values{};
    for (std::int32_t index = 0; index < kParameterCount; ++index) values[index] = stepOf(audio_->getParameter(index));
    return writeState(*stream, values);
}

bool Plugin::loadState(const clap_istream_t* stream) {
    if (!mainThread() || audio_ == nullptr || stream == nullptr) return false;
    ParameterValues values{};
    if (!readState(*stream, values)) return false;
    for (std::int32_t index = 0; index < kParameterCount; ++index) setEverywhere(index, values[index]);
    return true;
}

bool Plugin::guiApiSupported(const char* api, bool floating) {
    return mainThread() && !floating && api != nullptr && std::strcmp(api, kWindowApi) == 0;
}

bool Plugin::guiPreferredApi(const char** api, bool* floating) {
    if (!mainThread() || api == nullptr || floating == nullptr) return false;
    *api = kWindowApi;
    *floating = false;
    return true;
}

bool Plugin::guiCreate(const char* api, bool floating) {
    if (audio_ == nullptr || editor_ != nullptr || !guiApiSupported(api, floating)) return false;
    editor_ = Editor::create(host_, idleSupport_, editorShare_, *audio_, &Plugin::editorEdited, this);
    return editor_ != nullptr;
}

void Plugin::guiDestroy() {
    if (mainThread()) editor_.reset();
}

bool Plugin::guiSize(std::uint32_t* width, std::uint32_t* height) {
    if (!mainThread() || editor_ == nullptr || width == nullptr || height == nullptr) return false;
    editor_->size(*width, *height);
    return true;
}

bool Plugin::guiSetSize(std::uint32_t width, std::uint32_t height) {
    if (!mainThread() || editor_ == nullptr) return false;
    std::uint32_t ownWidth = 0;
    std::uint32_t ownHeight = 0;
    editor_->size(ownWidth, ownHeight);
    return width == ownWidth && height == ownHeight;
}

bool Plugin::guiSetParent(const clap_window_t* window) {
    return mainThread() && editor_ != nullptr && window != nullptr && editor_->setParent(*window);
}

constexpr clap_plugin_audio_ports_t kAudioPorts = {Entry<&Plugin::portCount>::call, Entry<&Plugin::portInfo>::call};

constexpr clap_plugin_params_t kParams = {
    Entry<&Plugin::parameterCount>::call, Entry<&Plugin::parameterInfo>::call, Entry<&Plugin::parameterValue>::call,
    Entry<&Plugin::valueToText>::call,    Entry<&Plugin::textToValue>::call,   Entry<&Plugin::flush>::call,
};

constexpr clap_plugin_latency_t kLatency = {Entry<&Plugin::latency>::call};

constexpr clap_plugin_state_t kState = {Entry<&Plugin::saveState>::call, Entry<&Plugin::loadState>::call};

constexpr clap_plugin_gui_t kGui = {
    Entry<&Plugin::guiApiSupported>::call, Entry<&Plugin::guiPreferredApi>::call, Entry<&Plugin::guiCreate>::call,
    Entry<&Plugin::guiDestroy>::call,      Entry<&Plugin::guiSetScale>::call,     Entry<&Plugin::guiSize>::call,
    Entry<&Plugin::guiCanResize>::call,    Entry<&Plugin::guiResizeHints>::call,  Entry<&Plugin::guiAdjustSize>::call,
    Entry<&Plugin::guiSetSize>::call,      Entry<&Plugin::guiSetParent>::call,    Entry<&Plugin::guiSetTransient>::call,
    Entry<&Plugin::guiSuggestTitle>::call, Entry<&Plugin::guiShow>::call,         Entry<&Plugin::guiHide>::call,
};

#if !defined(_WIN32)
constexpr clap_plugin_timer_support_t kTimerSupport = {Entry<&Plugin::onTimer>::call};
constexpr clap_plugin_posix_fd_support_t kPosixFdSupport = {Entry<&Plugin::onFd>::call};
#endif

struct Extension {
    const char* id;
    const void* table;
};
constexpr Extension kExtensions[] = {
    {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
    {CLAP_EXT_PARAMS, &kParams},
    {CLAP_EXT_LATENCY, &kLatency},
    {CLAP_EXT_STATE, &kState},
    {CLAP_EXT_GUI, &kGui},
#if !defined(_WIN32)
    {CLAP_EXT_TIMER_SUPPORT, &kTimerSupport},
    {CLAP_EXT_POSIX_FD_SUPPORT, &kPosixFdSupport},
#endif
};

const void* Plugin::extension(const char* id) {
    if (id == nullptr) return nullptr;
    for (const Extension& extension : kExtensions)
        if (std::strcmp(id, extension.id) == 0) return extension.table;
    return nullptr;
}

}  // namespace

const clap_plugin_t* createPlugin(const clap_host_t* host) {
    if (host == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
    try {
        return (new Plugin(host))->record();
    } catch (...) {
        return nullptr;
    }
}

}  // namespace adapter::clap
