// Processing allocates nothing: this program replaces the allocator (the C
// heap functions where the C library lets a program interpose them, and the
// C++ allocation operators everywhere) and counts every call made while
// VemoDo or VemoDo_Float runs.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "../test_support.h"
#include "engine/fast_engine.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_calls{0};
inline void Count() {
    if (g_counting.load(std::memory_order_relaxed)) g_calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// Sanitizer runtimes bring their own allocator; under them only the C++
// operators are counted.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define VEMO_UNDER_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEMO_UNDER_SANITIZER 1
#endif

#if defined(__GLIBC__) && !defined(VEMO_UNDER_SANITIZER)
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    Count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    Count();
    return __libc_realloc(p, n);
}
void* memalign(size_t align, size_t n) {
    Count();
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
    Count();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n) {
    Count();
    void* p = __libc_memalign(align, n);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    Count();
    __libc_free(p);
}
}
#define VEMO_COUNTS_C_HEAP 1
#endif

void* operator new(std::size_t n) {
    Count();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    Count();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    Count();
    std::free(p);
}
void operator delete[](void* p) noexcept {
    Count();
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    Count();
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    Count();
    std::free(p);
}

namespace {

long CountedCalls(VemoContext* ctx, int16_t* buf, float* out, int bytes, bool toFloat) {
    g_calls.store(0);
    g_counting.store(true);
    if (toFloat) {
        VemoDo_Float(ctx, buf, out, bytes);
    } else {
        VemoDo(ctx, buf, bytes);
    }
    g_counting.store(false);
    return g_calls.load();
}

TEST(NoAllocation, TheCounterSeesAllocations) {
    // The counter itself works: an allocation inside the window is seen.
    static void* volatile sinkC;  // the calls must not be optimized away
    static int* volatile sinkNew;
    g_calls.store(0);
    g_counting.store(true);
    sinkC = std::malloc(64);
    sinkNew = new int(3);
    g_counting.store(false);
    delete sinkNew;
    std::free(sinkC);
#if defined(VEMO_COUNTS_C_HEAP)
    EXPECT_EQ(g_calls.load(), 3);  // malloc; operator new and the malloc inside it
#else
    EXPECT_EQ(g_calls.load(), 1);
#endif
}

TEST(NoAllocation, ProcessingAllocatesNothing) {
    std::vector<int16_t> buf = vemo_test::Noise(2 * 5000 + 1, 17);
    std::vector<float> out(buf.size());
    for (int bands : {0, 10, 12, 15, 25, 31, 32})
        for (int channels : {1, 2})
            for (bool toFloat : {false, true}) {
                VemoContext* ctx = VemoInit(bands, 44100, channels, 1);
                ASSERT_NE(ctx, nullptr);
                for (int frames : {0, 1, 3, 64, 65, 4096, 5000}) {
                    const int bytes = frames * channels * 2 + 1;
                    EXPECT_EQ(CountedCalls(ctx, buf.data(), out.data(), bytes, toFloat), 0)
                        << "bands " << bands << " channels " << channels << " frames " << frames
                        << (toFloat ? " VemoDo_Float" : " VemoDo");
                }
                VemoUninit(ctx);
            }
}

TEST(NoAllocation, EveryKernelAllocatesNothing) {
    std::vector<int16_t> buf = vemo_test::Noise(2 * 4096, 23);
    std::vector<float> out(buf.size());
    for (vemo::Kernel k : vemo::ALL_KERNELS) {
        if (!vemo::KernelAvailable(k)) {
            std::printf("the %s kernel is not available here: not checked\n", vemo::KernelName(k));
            continue;
        }
        VemoContext* ctx = VemoInit(31, 48000, 2, 0);
        VemoContext* mono = VemoInit(10, 44100, 1, 1);
        ASSERT_NE(ctx, nullptr);
        ASSERT_NE(mono, nullptr);
        g_calls.store(0);
        g_counting.store(true);
        vemo::ProcessInt16With(k, ctx, buf.data(), 4096 * 4, 2);
        vemo::ProcessToFloatWith(k, ctx, buf.data(), out.data(), 4096 * 4, 2);
        vemo::ProcessInt16With(k, mono, buf.data(), 4096 * 2 + 3, 1);
        vemo::ProcessToFloatWith(k, mono, buf.data(), out.data(), 77, 1);
        g_counting.store(false);
        EXPECT_EQ(g_calls.load(), 0) << vemo::KernelName(k);
        VemoUninit(ctx);
        VemoUninit(mono);
    }
}

}  // namespace
