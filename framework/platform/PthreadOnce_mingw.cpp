// SPDX-License-Identifier: MIT
// mingw's POSIX thread library keeps each thread's state in one TLS slot, which it allocates the first
// time pthread_once runs and never frees. Linked into the plug-in, that is one of the process's 1088
// slots per load: the 32-bit unwinder runs pthread_once when the library registers its unwind tables,
// so after about a thousand loads and unloads in one host process every slot is taken and the next
// load aborts. The link sends the library's own calls of pthread_once here instead: a once that needs
// no thread state.
#include <pthread.h>
#include <windows.h>

namespace {
constexpr LONG kNotRun = 0;  // PTHREAD_ONCE_INIT
constexpr LONG kRunning = 1;
constexpr LONG kDone = 2;
}  // namespace

extern "C" int __wrap_pthread_once(pthread_once_t* once, void (*init)(void)) {
    auto* state = reinterpret_cast<volatile LONG*>(once);
    if (InterlockedCompareExchange(state, kRunning, kNotRun) == kNotRun) {
        init();
        InterlockedExchange(state, kDone);
        return 0;
    }
    while (InterlockedCompareExchange(state, kDone, kDone) != kDone) SwitchToThread();
    return 0;
}
