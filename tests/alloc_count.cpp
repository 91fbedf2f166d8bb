// The allocator replacement behind alloc_count.h.
#include "alloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gCalls{0};
inline void Count() {
    if (gCounting.load(std::memory_order_relaxed)) gCalls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace vemo_test {
void CountAllocations(bool on) { gCounting.store(on); }
void ResetAllocationCalls() { gCalls.store(0); }
long AllocationCalls() { return gCalls.load(); }
}  // namespace vemo_test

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
bool vemo_test::CountsCHeap() { return true; }
#else
bool vemo_test::CountsCHeap() { return false; }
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
// The nothrow forms too, so that every C++ allocation and release goes
// through this pair (and a sanitizer never sees its new freed by ours).
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    Count();
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    Count();
    return std::malloc(n ? n : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    Count();
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    Count();
    std::free(p);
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
