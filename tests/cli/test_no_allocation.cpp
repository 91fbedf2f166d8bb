// The tool's whole-file path allocates nothing per block: a file ten times
// longer takes exactly as many allocator calls (the tool's and the
// libraries' alike), whatever the path through the three threads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../alloc_count.h"
#include "cli_harness.h"
#include "files/equalize.h"

namespace cli_test {
namespace {

// Runs the library in this process, not the tool as a child, because the counter can only see
// calls made here. Settings are built before counting starts, and the counter is cleared first, so
// the result covers the EqualizeFile call alone.
long CallsFor(const std::string& input, const std::string& output,
              const vemo_eq::FileOptions& options) {
    vemo_eq::EqSettings eq;
    eq.bands = 31;
    eq.preset = 4;
    vemo_test::ResetAllocationCalls();
    vemo_test::CountAllocations(true);
    vemo_eq::EqualizeFile(input, output, eq, options);
    vemo_test::CountAllocations(false);
    return vemo_test::AllocationCalls();
}

struct PathCase {
    const char* name;
    int rate, channels;
    bool floatOutput;
    bool resample;
    // On unless a case says otherwise; only the last case below turns it off.
    bool threads = true;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class NoAllocationPerBlock : public ::testing::TestWithParam<PathCase> {};

TEST_P(NoAllocationPerBlock, TenTimesTheBlocksSameAllocatorCalls) {
    const PathCase& c = GetParam();
    TempDir dir;
    constexpr int BLOCK = 512;
    // 20 * 512 + 7 = 10247 frames against 102407 for the long file. Both end in the same 7-frame
    // remainder, so the two runs differ only in the number of full blocks: 20 and 200.
    WriteAudio(dir.Path("short.wav"), TestSignal(20 * BLOCK + 7, c.channels, 1), c.rate,
               c.channels);
    WriteAudio(dir.Path("long.wav"), TestSignal(200 * BLOCK + 7, c.channels, 2), c.rate,
               c.channels);
    vemo_eq::FileOptions options;
    options.blockFrames = BLOCK;
    options.quiet = true;
    options.floatOutput = c.floatOutput;
    options.resample = c.resample;
    options.threads = c.threads;
    // The count is thrown away: things set up once per process would otherwise be charged to the
    // short run and make the comparison unequal.
    CallsFor(dir.Path("short.wav"), dir.Path("warm.wav"), options);  // first-use setup
    const long shortCalls = CallsFor(dir.Path("short.wav"), dir.Path("a.wav"), options);
    const long longCalls = CallsFor(dir.Path("long.wav"), dir.Path("b.wav"), options);
    // A counter that saw nothing would make the next check pass as 0 == 0.
    EXPECT_GT(shortCalls, 0) << "counting works";
    // Equality is exact on purpose: a single allocation per block would already show as 180 extra
    // calls.
    EXPECT_EQ(longCalls, shortCalls);
}

INSTANTIATE_TEST_SUITE_P(Paths, NoAllocationPerBlock,
                         ::testing::Values(PathCase{"stereo_int16", 44100, 2, false, false},
                                           PathCase{"mono_float", 48000, 1, true, false},
                                           PathCase{"four_channels", 32000, 4, false, false},
                                           PathCase{"resampled", 384000, 2, false, true},
                                           PathCase{"at_96000", 96000, 2, false, false},
                                           PathCase{"one_thread", 44100, 2, false, false, false}),
                         [](const ::testing::TestParamInfo<PathCase>& p) { return p.param.name; });

// Without threads (the fuzz target's way) the stages take turns and give the
// same file, byte for byte.
TEST(OneThread, GivesTheSameFile) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(20011, 2, 3), 44100, 2);
    WriteAudio(dir.Path("in64.wav"), TestSignal(20011, 2, 4), 64000, 2);
    vemo_eq::EqSettings eq;
    eq.preset = 4;
    // Block 1 hands over single frames, 7 leaves a remainder of 5 from 20011 frames, and 4096
    // leaves one of 3627.
    for (int block : {1, 7, 4096})
        for (const char* input : {"in.wav", "in64.wav"}) {
            SCOPED_TRACE(std::string(input) + ", block " + std::to_string(block));
            vemo_eq::FileOptions options;
            options.blockFrames = block;
            options.quiet = true;
            options.resample = true;
            vemo_eq::EqualizeFile(dir.Path(input), dir.Path("threads.wav"), eq, options);
            // The same options object is reused, so the threads flag is the only difference
            // between the two runs.
            options.threads = false;
            vemo_eq::EqualizeFile(dir.Path(input), dir.Path("turns.wav"), eq, options);
            // Compared inside EXPECT_TRUE so that a failure does not print two binary files.
            EXPECT_TRUE(ReadFile(dir.Path("threads.wav")) == ReadFile(dir.Path("turns.wav")));
        }
}

}  // namespace
}  // namespace cli_test
