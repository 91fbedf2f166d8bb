// Decibels to gain factors: the reference figures, and rounding to float
// before mapping.
#include <gtest/gtest.h>

#include <cmath>

#include "interface/level_maps.h"
#include "test_support.h"

using vemo::BandFactor;
using vemo::PreampFactor;
using vemo_test::Bits;

TEST(LevelMaps, PreampReferenceFigures) {
    // 0 dB: the float just below 4.0; -20 dB: three float steps below 1.0.
    EXPECT_EQ(Bits(PreampFactor(0.0)), Bits(std::nextafter(4.0f, 0.0f)));
    EXPECT_EQ(Bits(PreampFactor(-20.0)), Bits(1.0f) - 3);
}

TEST(LevelMaps, BandReferenceFigures) {
    EXPECT_EQ(Bits(BandFactor(0.0)), Bits(0.0f));  // exactly +0: a flat band adds nothing
    EXPECT_FLOAT_EQ(BandFactor(12.0), 0.4078845f);
    EXPECT_FLOAT_EQ(BandFactor(-12.0), -0.1558422f);
}

TEST(LevelMaps, LevelsAreRoundedToFloatFirst) {
    EXPECT_EQ(Bits(BandFactor(0.1)), Bits(BandFactor(0.1000000001)));
    EXPECT_EQ(Bits(PreampFactor(0.1)), Bits(PreampFactor(0.1000000001)));
    // The preamplifier adds 20 before rounding: -20 + tiny is exactly v = 0.
    EXPECT_EQ(Bits(PreampFactor(-20.0 + 1e-12)), Bits(PreampFactor(-20.0)));
    EXPECT_EQ(Bits(BandFactor(-0.0)), Bits(0.0f));
}
