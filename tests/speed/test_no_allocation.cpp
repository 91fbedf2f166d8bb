// Processing allocates nothing: this program replaces the allocator
// (alloc_count.h) and counts every call made while VemoDo or VemoDo_Float
// runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../alloc_count.h"
#include "../test_support.h"
#include "engine/fast_engine.h"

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

TEST(NoAllocation, TheCounterSeesAllocations) {
    // The counter itself works: an allocation inside the window is seen.
    static void* volatile sinkC;  // the calls must not be optimized away
    static int* volatile sinkNew;
    ResetAllocationCalls();
    CountAllocations(true);
    sinkC = std::malloc(64);
    sinkNew = new int(3);
    CountAllocations(false);
    delete sinkNew;
    std::free(sinkC);
    // With the C heap counted: malloc; operator new and the malloc inside it.
    EXPECT_EQ(AllocationCalls(), vemo_test::CountsCHeap() ? 3 : 1);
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
