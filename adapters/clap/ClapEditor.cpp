// SPDX-License-Identifier: MIT
#include "ClapEditor.h"

#include <cmath>
#include <cstring>

#include "EffectFacts.h"

#if !defined(_WIN32)
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace adapter::clap {
namespace {

// How often the host is asked to idle the editor: as VST 2 hosts idle it.
constexpr std::uint32_t kIdleIntervalMs = 20;
// From this scale on, the editor draws at twice the size.
constexpr double kTwiceFromScale = 1.5;

}  // namespace

std::unique_ptr<Editor> Editor::create(const clap_host_t* host, const HostIdleSupport& idle, EditorShare& share,
                                       const EffectInstance& audio, EffectInstance::EditListener listener,
                                       void* listenerContext) {
    std::unique_ptr<Editor> editor(new Editor(host, share, audio, listener, listenerContext));
    if (!editor->startIdling(idle)) return nullptr;
    return editor;
}

Editor::~Editor() {
    stopIdling();
    discardInstance();
}

bool Editor::setScale(double scale) {
    if (!std::isfinite(scale) || scale <= 0.0) return false;
    const int pixelScale = scale >= kTwiceFromScale ? 2 : 1;
    if (pixelScale == pixelScale_) return true;
    pixelScale_ = pixelScale;
    // The instance draws at the scale it was made with.
    const bool wasOpen = instance_ != nullptr && instance_->editorOpen();
    discardInstance();
    return !wasOpen || open();
}

void Editor::size(std::uint32_t& width, std::uint32_t& height) {
    int w = 0;
    int h = 0;
    // The effect answers its editor's rectangle only while the window exists.
    if (instance_ == nullptr || !instance_->editorOpen() || !instance_->editorSize(w, h)) {
        w = facts::kEditorWidth * pixelScale_;
        h = facts::kEditorHeight * pixelScale_;
    }
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
}

bool Editor::setParent(const clap_window_t& window) {
    if (window.api == nullptr || std::strcmp(window.api, kWindowApi) != 0) return false;
#if defined(_WIN32)
    void* parent = window.win32;
#else
    void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window.x11));
#endif
    if (parent == nullptr) return false;
    if (instance_ != nullptr && instance_->editorOpen()) instance_->closeEditor();
    parent_ = parent;
    return open();
}

bool Editor::show() { return parent_ != nullptr && open(); }

bool Editor::hide() {
    if (instance_ != nullptr) instance_->closeEditor();
    return true;
}

void Editor::onTimer(clap_id timerId) {
    if (idle_.timers != nullptr && timerId == timerId_ && instance_ != nullptr) instance_->idleEditor();
}

bool Editor::open() {
    if (instance_ == nullptr) {
        instance_ = EffectInstance::create(pixelScale_, listener_, listenerContext_);
        if (instance_ == nullptr) return false;
        share_.publish(instance_.get());
        followAudio();
    }
    return instance_->openEditor(parent_);
}

void Editor::discardInstance() {
    if (instance_ == nullptr) return;
    share_.withdraw();
    instance_.reset();
}

void Editor::followAudio() {
    // A value the host sets now reaches both instances; one set here after it, from an older reading,
    // is set again from a newer one.
    for (std::int32_t index = 0; index < adapter::facts::kParameterCount; ++index) {
        float value = audio_.getParameter(index);
        for (;;) {
            instance_->setParameter(index, value);
            const float now = audio_.getParameter(index);
            if (now == value) break;
            value = now;
        }
    }
}

#if defined(_WIN32)
// The host's message loop delivers the editor's window messages and timers: nothing to ask for.
bool Editor::startIdling(const HostIdleSupport&) { return true; }
void Editor::stopIdling() {}
void Editor::onFd(int) {}
#else
bool Editor::startIdling(const HostIdleSupport& idle) {
    if (idle.timers != nullptr && idle.timers->register_timer != nullptr &&
        idle.timers->register_timer(host_, kIdleIntervalMs, &timerId_)) {
        idle_.timers = idle.timers;
        return true;
    }
    // Through the C interface the editor's X connection is not visible, so the descriptor the host
    // watches is a timer of the plug-in's own.
    if (idle.descriptors == nullptr || idle.descriptors->register_fd == nullptr) return false;
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timerFd_ < 0) return false;
    itimerspec every{};
    every.it_interval.tv_nsec = static_cast<long>(kIdleIntervalMs) * 1000000L;
    every.it_value = every.it_interval;
    if (timerfd_settime(timerFd_, 0, &every, nullptr) != 0 ||
        !idle.descriptors->register_fd(host_, timerFd_, CLAP_POSIX_FD_READ)) {
        close(timerFd_);
        timerFd_ = -1;
        return false;
    }
    idle_.descriptors = idle.descriptors;
    return true;
}

void Editor::stopIdling() {
    if (idle_.timers != nullptr && idle_.timers->unregister_timer != nullptr)
        idle_.timers->unregister_timer(host_, timerId_);
    if (idle_.descriptors != nullptr) {
        if (idle_.descriptors->unregister_fd != nullptr) idle_.descriptors->unregister_fd(host_, timerFd_);
        close(timerFd_);
    }
    idle_ = {};
}

void Editor::onFd(int fd) {
    if (idle_.descriptors == nullptr || fd != timerFd_) return;
    // The count of expirations, read so that the descriptor is not ready again until the next one.
    std::uint64_t expirations;
    while (read(timerFd_, &expirations, sizeof expirations) > 0) {}
    if (instance_ != nullptr) instance_->idleEditor();
}
#endif

}  // namespace adapter::clap
