// The allocator replacement behind alloc_count.h.
#include "alloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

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
#define VEMO_COUNTS_C_HEAP 1
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}
#endif

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gCalls{0};
std::atomic<long> gAllocations{0};  // allocation calls, failed ones included
std::atomic<long> gGranted{0};
std::atomic<long> gReleased{0};
std::atomic<long> gFailAt{0};

// One allocation call: false when it is the one to fail.
bool Allocate() {
    if (!gCounting.load(std::memory_order_relaxed)) return true;
    gCalls.fetch_add(1, std::memory_order_relaxed);
    const long n = gAllocations.fetch_add(1, std::memory_order_relaxed) + 1;
    return n != gFailAt.load(std::memory_order_relaxed);
}

// What an allocation call gave.
void* Granted(void* p) {
    if (p != nullptr && gCounting.load(std::memory_order_relaxed))
        gGranted.fetch_add(1, std::memory_order_relaxed);
    return p;
}

// A block given back (p may be null: then nothing is).
void Released(const void* p) {
    if (p != nullptr && gCounting.load(std::memory_order_relaxed))
        gReleased.fetch_add(1, std::memory_order_relaxed);
}

// One free or delete call.
void Release(const void* p) {
    if (gCounting.load(std::memory_order_relaxed)) gCalls.fetch_add(1, std::memory_order_relaxed);
    Released(p);
}

// The heap underneath, which counts nothing.
void* RawMalloc(size_t n) {
#if defined(VEMO_COUNTS_C_HEAP)
    return __libc_malloc(n);
#else
    return std::malloc(n);
#endif
}

void RawFree(void* p) {
#if defined(VEMO_COUNTS_C_HEAP)
    __libc_free(p);
#else
    std::free(p);
#endif
}

void* NewOrNull(std::size_t n) {
    if (!Allocate()) return nullptr;
    return Granted(RawMalloc(n ? n : 1));
}

void* NewOrThrow(std::size_t n) {
    if (void* p = NewOrNull(n)) return p;
    throw std::bad_alloc();
}

void Delete(void* p) {
    Release(p);
    RawFree(p);
}

#if defined(VEMO_COUNTS_C_HEAP)
// The failed C allocation.
void* Refused() {
    errno = ENOMEM;
    return nullptr;
}
#endif

}  // namespace

namespace vemo_test {
void CountAllocations(bool on) { gCounting.store(on); }
void ResetAllocationCalls() {
    gCalls.store(0);
    gAllocations.store(0);
    gGranted.store(0);
    gReleased.store(0);
    gFailAt.store(0);
}
long AllocationCalls() { return gCalls.load(); }
long AllocationsGranted() { return gGranted.load(); }
long BlocksReleased() { return gReleased.load(); }
void FailAllocation(long n) { gFailAt.store(n); }
}  // namespace vemo_test

#if defined(VEMO_COUNTS_C_HEAP)
extern "C" {
void* malloc(size_t n) {
    if (!Allocate()) return Refused();
    return Granted(__libc_malloc(n));
}
void* calloc(size_t n, size_t size) {
    if (!Allocate()) return Refused();
    return Granted(__libc_calloc(n, size));
}
void* realloc(void* p, size_t n) {
    if (!Allocate()) return Refused();  // p stays as it was
    void* q = __libc_realloc(p, n);
    if (q == nullptr && n == 0) Released(p);  // glibc frees p for a size of 0
    if (q == nullptr || q == p) return q;     // p as it was, or the same block
    Released(p);
    return Granted(q);
}
void* memalign(size_t align, size_t n) {
    if (!Allocate()) return Refused();
    return Granted(__libc_memalign(align, n));
}
void* aligned_alloc(size_t align, size_t n) {
    if (!Allocate()) return Refused();
    return Granted(__libc_memalign(align, n));
}
int posix_memalign(void** out, size_t align, size_t n) {
    if (!Allocate()) return ENOMEM;
    void* p = Granted(__libc_memalign(align, n));
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    Release(p);
    __libc_free(p);
}
}
bool vemo_test::CountsCHeap() { return true; }
#else
bool vemo_test::CountsCHeap() { return false; }
#endif

// Every form of new and delete, so that every C++ allocation and release
// goes through this pair (and a sanitizer never sees its new freed by ours).
void* operator new(std::size_t n) { return NewOrThrow(n); }
void* operator new[](std::size_t n) { return NewOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return NewOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return NewOrNull(n); }
void operator delete(void* p) noexcept { Delete(p); }
void operator delete[](void* p) noexcept { Delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Delete(p); }
void operator delete(void* p, std::size_t) noexcept { Delete(p); }
void operator delete[](void* p, std::size_t) noexcept { Delete(p); }
