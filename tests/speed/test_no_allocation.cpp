// Processing allocates nothing: this program replaces the allocator
// (alloc_count.h) and counts every call made while VemoDo or VemoDo_Float
// runs.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "../alloc_count.h"
#include "../test_support.h"
#include "design/band_table.h"
#include "engine/fast_engine.h"
#include "interface/extended_init.h"

using vemo_test::AllocationCalls;
using vemo_test::CountAllocations;
using vemo_test::ResetAllocationCalls;

namespace {

long CountedCalls(VemoContext* ctx, int16_t* buf, float* out, int bytes, bool toFloat) {
    ResetAllocationCalls();
    CountAllocations(true);
    if (toFloat) {
        VemoDo_Float(ctx, buf, out, bytes);
    } else {
        VemoDo(ctx, buf, bytes);
    }
    CountAllocations(false);
    return AllocationCalls();
}

TEST(NoAllocation, TheCounterSeesAndFailsAllocations) {
    // The counter itself works: allocations inside the window are seen, and
    // the one it is told to fail fails, as a heap without memory would.
    static void* volatile sinkC;  // the calls must not be optimized away
    static int* volatile sinkNew;
    static int* volatile sinkNothrow;
    const bool cHeap = vemo_test::CountsCHeap();
    ResetAllocationCalls();
    CountAllocations(true);
    sinkC = std::malloc(64);
    sinkNew = new int(3);
    CountAllocations(false);
    delete sinkNew;
    std::free(sinkC);
    // With the C heap counted: malloc and operator new (which does not count
    // the heap underneath again).
    EXPECT_EQ(AllocationCalls(), cHeap ? 2 : 1);

    ResetAllocationCalls();
    vemo_test::FailAllocation(cHeap ? 2 : 1);
    CountAllocations(true);
    sinkC = std::malloc(64);  // the first: granted
    bool threw = false;
    try {
        sinkNew = new int(3);  // the second (the first without the C heap)
    } catch (const std::bad_alloc&) {
        threw = true;
    }
    sinkNothrow = new (std::nothrow) int(4);  // granted again
    std::free(sinkC);
    delete sinkNothrow;
    CountAllocations(false);
    EXPECT_TRUE(threw);
    EXPECT_NE(sinkNothrow, nullptr);
    // Every block granted (the thrown exception's own too) was given back.
    EXPECT_GE(vemo_test::AllocationsGranted(), cHeap ? 2 : 1);
    EXPECT_EQ(vemo_test::AllocationsGranted(), vemo_test::BlocksReleased());
    if (cHeap) {
        ResetAllocationCalls();
        vemo_test::FailAllocation(1);
        CountAllocations(true);
        errno = 0;
        sinkC = std::calloc(4, 16);
        CountAllocations(false);
        EXPECT_EQ(sinkC, nullptr);
        EXPECT_EQ(errno, ENOMEM);
    }
    ResetAllocationCalls();
}

// A creation refused for lack of memory allocates nothing and draws no
// dither (vemo.h), through VemoInit and through the layers' entry for every
// rate: with each of its allocations failing in turn it returns NULL,
// keeping no block, and the next creation on the thread gets the thread's
// first table.
TEST(NoAllocation, CreationWithoutMemoryIsRefusedCleanly) {
    if (!vemo_test::CountsCHeap()) GTEST_SKIP() << "the C heap cannot fail in this build";
    VemoContext* first = nullptr;
    vemo_test::OnFreshThread([&] { first = VemoInit(31, 48000, 2, 3); });
    vemo_test::Context reference(first);
    ASSERT_NE(reference, nullptr);
    for (int rate : vemo::LAYER_SAMPLE_RATES) {
        for (bool layers : {false, true}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz" << (layers ? ", InitExtended" : ""));
            if (!layers && !vemo::IsAcceptedSampleRate(rate)) continue;
            auto create = [&] {
                return layers ? vemo::InitExtended(31, rate, 2, 3) : VemoInit(31, rate, 2, 3);
            };
            // Fail the first allocation, then the second, ... until the
            // creation needs no more than it gets.
            for (long n = 1;; ++n) {
                ASSERT_LT(n, 100) << "a creation that never succeeds";
                VemoContext* ctx = nullptr;
                VemoContext* next = nullptr;
                long granted = 0, released = 0;
                vemo_test::OnFreshThread([&] {
                    ResetAllocationCalls();
                    vemo_test::FailAllocation(n);
                    CountAllocations(true);
                    ctx = create();
                    CountAllocations(false);
                    granted = vemo_test::AllocationsGranted();
                    released = vemo_test::BlocksReleased();
                    ResetAllocationCalls();
                    if (ctx == nullptr) next = VemoInit(31, 48000, 2, 3);
                });
                if (ctx != nullptr) {  // enough memory: n is past its allocations
                    EXPECT_GE(n, 2);
                    VemoUninit(ctx);
                    break;
                }
                EXPECT_EQ(granted, released) << "allocation " << n << " failing";
                vemo_test::Context owned(next);
                ASSERT_NE(owned, nullptr);
                EXPECT_EQ(0, std::memcmp(owned->dither, reference->dither, sizeof owned->dither))
                    << "allocation " << n << " failing drew dither";
            }
        }
    }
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
        ResetAllocationCalls();
        CountAllocations(true);
        vemo::ProcessInt16With(k, ctx, buf.data(), 4096 * 4, 2);
        vemo::ProcessToFloatWith(k, ctx, buf.data(), out.data(), 4096 * 4, 2);
        vemo::ProcessInt16With(k, mono, buf.data(), 4096 * 2 + 3, 1);
        vemo::ProcessToFloatWith(k, mono, buf.data(), out.data(), 77, 1);
        CountAllocations(false);
        EXPECT_EQ(AllocationCalls(), 0) << vemo::KernelName(k);
        VemoUninit(ctx);
        VemoUninit(mono);
    }
}

}  // namespace
