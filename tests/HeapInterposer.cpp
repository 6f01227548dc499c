// SPDX-License-Identifier: MIT
#include "HeapInterposer.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
// The C library's own allocator entry points. Each replacement below forwards to one of these,
// because calling malloc and the others by name would now reach these same definitions again.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

std::atomic<bool> counting{false};
std::atomic<long> heapCalls{0};
std::atomic<long> allocationsUntilFailure{0};  // 0: none fails
std::atomic<bool> failureReached{false};

// One more heap call; false when this allocation is the one to fail.
bool allocationSucceeds() {
    if (counting.load(std::memory_order_relaxed)) heapCalls.fetch_add(1, std::memory_order_relaxed);
    if (allocationsUntilFailure.load(std::memory_order_relaxed) == 0) return true;
    // fetch_sub answers the value before the decrement, so only the call that takes the countdown
    // from 1 to 0 fails. For example, after failAllocation(3) the calls see 3, 2 and 1, and the
    // third one fails. The countdown is then 0, so every later call succeeds.
    if (allocationsUntilFailure.fetch_sub(1, std::memory_order_relaxed) != 1) return true;
    failureReached.store(true, std::memory_order_relaxed);
    return false;
}

}  // namespace

namespace testhost::heap {

void startCounting() {
    // The count is reset before counting is switched on, so a count left over from the previous
    // window never leaks into this one.
    heapCalls = 0;
    counting = true;
}

long stopCounting() {
    counting = false;
    return heapCalls.load();
}

void failAllocation(long nth) {
    // The flag is cleared before the countdown is armed, so stopFailing reports only on this
    // request.
    failureReached = false;
    allocationsUntilFailure = nth;
}

bool stopFailing() {
    allocationsUntilFailure = 0;
    return failureReached.load();
}

}  // namespace testhost::heap

extern "C" {
void* malloc(std::size_t n) {
    if (!allocationSucceeds()) return nullptr;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    if (!allocationSucceeds()) return nullptr;
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    // On an injected failure the old block is left untouched, as a failed realloc leaves it,
    // because __libc_realloc is never reached.
    if (!allocationSucceeds()) return nullptr;
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    if (!allocationSucceeds()) return nullptr;
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    if (!allocationSucceeds()) return nullptr;
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    // posix_memalign reports failure through its return value and leaves *out unwritten, unlike
    // the allocators that return null.
    if (!allocationSucceeds()) return ENOMEM;
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : ENOMEM;
}
void free(void* p) {
    // A free of null is not counted. Frees are counted but never made to fail.
    if (p != nullptr && counting.load(std::memory_order_relaxed)) heapCalls.fetch_add(1, std::memory_order_relaxed);
    __libc_free(p);
}
}
