// SPDX-License-Identifier: MIT
// The CLAP edition's editor: the effect's own editor, drawn by an effect instance of its own and
// embedded in the host's window. A click reaches the plug-in through the instance's edit listener;
// a value the host sets reaches the instance through EditorShare, and the editor follows it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>

#include "EffectInstance.h"
#include "clap_posix_fd_support.h"

namespace adapter::clap {

// The window system whose windows the editor embeds in.
#if defined(_WIN32)
inline constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
inline constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

// The editor's instance as the thread that applies the host's values reaches it, while the main thread
// makes and destroys it: setting a value takes a few atomic operations, no lock; withdrawing it
// returns once no other thread still uses it.
class EditorShare {
public:
    void publish(EffectInstance* instance) { instance_.store(instance, std::memory_order_seq_cst); }
    void withdraw() {
        instance_.store(nullptr, std::memory_order_seq_cst);
        while (users_.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
    }
    // Any thread.
    void setParameter(std::int32_t index, float value) {
        users_.fetch_add(1, std::memory_order_seq_cst);
        if (EffectInstance* instance = instance_.load(std::memory_order_seq_cst)) instance->setParameter(index, value);
        users_.fetch_sub(1, std::memory_order_seq_cst);
    }

private:
    std::atomic<EffectInstance*> instance_{nullptr};
    std::atomic<int> users_{0};
};

// What the host offers for calling the plug-in back on its main thread.
struct HostIdleSupport {
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_posix_fd_support_t* descriptors = nullptr;
};

// The editor between the host's create and destroy; every call on the main thread.
class Editor {
public:
    // Null when the editor could not be idled: on Linux, the X11 editor handles its window's events
    // when idled, and a host that offers neither a timer nor a descriptor to watch never idles it.
    // (On Windows the host's message loop delivers them.) audio is the instance whose values the
    // editor shows; listener is told of every click.
    static std::unique_ptr<Editor> create(const clap_host_t* host, const HostIdleSupport& idle, EditorShare& share,
                                          const EffectInstance& audio, EffectInstance::EditListener listener,
                                          void* listenerContext);
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // 1.5 or more draws at twice the size. An open editor is opened again at the new size.
    bool setScale(double scale);
    void size(std::uint32_t& width, std::uint32_t& height);
    bool setParent(const clap_window_t& window);
    bool show();
    bool hide();
    void onTimer(clap_id timerId);
    void onFd(int fd);

private:
    Editor(const clap_host_t* host, EditorShare& share, const EffectInstance& audio,
           EffectInstance::EditListener listener, void* listenerContext)
        : host_(host), share_(share), audio_(audio), listener_(listener), listenerContext_(listenerContext) {}
    bool open();
    void discardInstance();
    void followAudio();
    bool startIdling(const HostIdleSupport& idle);
    void stopIdling();

    const clap_host_t* host_;
    EditorShare& share_;
    const EffectInstance& audio_;
    EffectInstance::EditListener listener_;
    void* listenerContext_;
    int pixelScale_ = 1;
    void* parent_ = nullptr;
    std::unique_ptr<EffectInstance> instance_;
    HostIdleSupport idle_;
    clap_id timerId_ = CLAP_INVALID_ID;
    int timerFd_ = -1;
};

}  // namespace adapter::clap
