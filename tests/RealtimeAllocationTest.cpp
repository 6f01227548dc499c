// The audio path allocates nothing: every heap call in this process is counted while the plug-in
// processes, through malloc and friends defined here, ahead of the C library's.
#include <atomic>
#include <cstddef>
#include <random>

#include "PluginFixture.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> counting{false};
std::atomic<long> heapCalls{0};
void count() {
    if (counting.load(std::memory_order_relaxed)) heapCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(std::size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n) {
    count();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    count();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    count();
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : 12;
}
void free(void* p) {
    if (p != nullptr) count();
    __libc_free(p);
}
}

using namespace testhost;

TEST_F(PluginTest, ProcessingAllocatesAndFreesNothing) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> frames(0, 5000);
    Stereo in(5000);
    Stereo out(5000);
    for (std::size_t i = 0; i < in.frames(); ++i) {
        in.left[i] = static_cast<float>(i);
        in.right[i] = -static_cast<float>(i);
    }
    float* ins[] = {in.left.data(), in.right.data()};
    float* outs[] = {out.left.data(), out.right.data()};
    host.calls.reserve(20000);

    // The probe itself must be seen: one allocation while counting.
    counting = true;
    void* probe = malloc(16);
    counting = false;
    free(probe);
    ASSERT_EQ(heapCalls.exchange(0), 1);

    counting = true;
    for (int call = 0; call < 4000; ++call) {
        const int n = frames(random);
        if (call % 3 == 0)
            effect->process(effect, ins, outs, n);
        else
            effect->processReplacing(effect, ins, outs, n);
        if (call % 500 == 0) effect->setParameter(effect, 0, call % 1000 == 0 ? 1.0f : 0.0f);
        (void)effect->getParameter(effect, 0);
    }
    counting = false;
    EXPECT_EQ(heapCalls.load(), 0);
}
