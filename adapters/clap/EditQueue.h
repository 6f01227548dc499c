// SPDX-License-Identifier: MIT
// Values the editor set, on their way from the main thread to whichever thread next tells the host
// (the audio thread in process, the main thread in flush while inactive; never both at once). A ring
// of fixed room: pushing and taking allocate nothing, lock nothing and make no system call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace adapter::clap {

struct EditorEdit {
    std::int32_t index;
    float value;
};

class EditQueue {
public:
    // The main thread. False when full: the edit is not kept, and overflowed() says so once.
    bool push(const EditorEdit& edit) {
        const std::size_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) == kRoom) {
            overflowed_.store(true, std::memory_order_release);
            return false;
        }
        slots_[head % kRoom] = edit;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // The taking thread: the oldest edit, left in place until pop().
    bool front(EditorEdit& edit) const {
        const std::size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail == head_.load(std::memory_order_acquire)) return false;
        edit = slots_[tail % kRoom];
        return true;
    }
    void pop() { tail_.store(tail_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // The taking thread: whether an edit was dropped since the last call, which clears it.
    bool takeOverflow() { return overflowed_.exchange(false, std::memory_order_acq_rel); }
    void markOverflow() { overflowed_.store(true, std::memory_order_release); }

private:
    // A user's clicks between two of the host's process or flush calls; more than this many are
    // told to the host as one change to the value they left.
    static constexpr std::size_t kRoom = 64;
    EditorEdit slots_[kRoom] = {};
    std::atomic<std::size_t> head_{0};  // written by the main thread
    std::atomic<std::size_t> tail_{0};  // written by the taking thread
    std::atomic<bool> overflowed_{false};
};

}  // namespace adapter::clap
