// SPDX-License-Identifier: MIT
// Posted messages and window timers for the backends whose window system delivers neither: both wait
// here until pumpEvents, which the host's editor idle calls, hands them to the window's listener.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "NativeWindow.h"

namespace vst2fw::ui {

class IdleQueue {
public:
    explicit IdleQueue(NativeWindowEvents& events) : events_(events) {}

    void post(std::uint32_t message, std::uintptr_t first, std::uintptr_t second) {
        posted_.push_back({message, first, second});
    }

    // Starts, or restarts, a repeating timer that is first due intervalMs after nowMs.
    void setTimer(int timerId, int intervalMs, std::int64_t nowMs) {
        timers_[timerId] = Timer{intervalMs, nowMs + intervalMs};
    }
    void killTimer(int timerId) { timers_.erase(timerId); }
    bool hasTimers() const { return !timers_.empty(); }

    // Every posted message, in the order posted, including those posted while delivering.
    void deliverPosted() {
        while (!posted_.empty()) {
            const Posted m = posted_.front();
            posted_.pop_front();
            events_.onMessage(m.message, m.first, m.second);
        }
    }

    // One tick for each timer that is due; ticks missed while nobody pumped are coalesced into one,
    // as window timers do. A timer killed by an earlier tick's handler does not tick.
    void fireDueTimers(std::int64_t nowMs) {
        std::vector<int> due;
        for (auto& [id, timer] : timers_) {
            if (nowMs < timer.dueMs) continue;
            while (timer.dueMs <= nowMs) timer.dueMs += timer.intervalMs;
            due.push_back(id);
        }
        for (int id : due)
            if (timers_.count(id) != 0) events_.onTimer(id);
    }

private:
    struct Posted {
        std::uint32_t message;
        std::uintptr_t first;
        std::uintptr_t second;
    };
    struct Timer {
        int intervalMs;
        std::int64_t dueMs;
    };

    NativeWindowEvents& events_;
    std::deque<Posted> posted_;
    std::map<int, Timer> timers_;
};

}  // namespace vst2fw::ui
