// Band-set design and selection: the reference coefficients, the rows each
// rate and band count selects, and what a creation leaves in the table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "design/band_sets.h"
#include "design/band_table.h"
#include "test_support.h"

using vemo::BandCoeffs;
using vemo::BandSet;
using vemo::BandSetTable;
using vemo_test::Bits;
using vemo_test::FreshContext;

namespace {

bool SameBits(const BandCoeffs& a, const BandCoeffs& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Half a unit in the seventh significant digit, as the figures are printed.
double SevenDigits(double printed) {
    return 0.5 * std::pow(10.0, std::floor(std::log10(std::fabs(printed))) - 6.0);
}

const BandSet& Row(int oneBased) { return BandSetTable()[oneBased - 1]; }

}  // namespace

TEST(Design, ReferenceCoefficients) {
    vemo::EnsureBandSetsDesigned();
    struct Ref {
        int row, band;
        double hz, beta, alpha, gamma;
    };
    const Ref refs[] = {
        {2, 5, 1000, 0.9041631, 0.04791846, 1.884869},
        {2, 9, 16000, 0.2419812, 0.3790094, -0.8084508},
        {1, 9, 11000, 0.3345324, 0.3327338, -1.334499},
        {9, 0, 20, 0.9993941, 0.0003029754, 1.999387},
    };
    for (const Ref& r : refs) {
        SCOPED_TRACE(testing::Message() << "row " << r.row << ", " << r.hz << " Hz");
        const BandSet& set = Row(r.row);
        ASSERT_EQ(set.frequencies[r.band], r.hz);
        const BandCoeffs& c = set.coeffs[r.band];
        EXPECT_NEAR(c.beta, r.beta, SevenDigits(r.beta));
        EXPECT_NEAR(c.alpha, r.alpha, SevenDigits(r.alpha));
        EXPECT_NEAR(c.gamma, r.gamma, SevenDigits(r.gamma));
        EXPECT_EQ(Bits(c.spare), 0u);
    }
}

TEST(Design, DependsOnlyOnFrequencyRatio) {
    vemo::EnsureBandSetsDesigned();
    // 500 Hz at 22050 Hz is 1000 Hz at 44100 Hz, bit for bit.
    ASSERT_EQ(Row(1).frequencies[4], 500.0);
    ASSERT_EQ(Row(2).frequencies[5], 1000.0);
    EXPECT_TRUE(SameBits(Row(1).coeffs[4], Row(2).coeffs[5]));
}

TEST(Design, EveryBandDesignsWithAStableFilter) {
    // No band of the table fails, including those near half the sample rate
    // (negative gamma) and the 20 Hz bands with the smallest discriminant.
    for (const BandSet* set = BandSetTable(); set->frequencies != nullptr; ++set) {
        for (int i = 0; i < set->bandCount; ++i) {
            BandCoeffs c{};
            SCOPED_TRACE(testing::Message() << set->frequencies[i] << " Hz at " << set->sampleRate);
            ASSERT_TRUE(
                vemo::DesignBand(set->frequencies[i], set->widthOctaves, set->sampleRate, &c));
            EXPECT_GT(c.alpha, 0.0f);
            EXPECT_LT(c.beta, 1.0f);  // poles inside the unit circle
            EXPECT_GT(c.beta, 0.0f);
        }
    }
    BandCoeffs c{};
    EXPECT_TRUE(vemo::DesignBand(11000, 1.0, 22050, &c));
    EXPECT_LT(c.gamma, 0.0f);
    EXPECT_TRUE(vemo::DesignBand(20000, 1.0 / 3.0, 44100, &c));
    EXPECT_LT(c.gamma, 0.0f);
}

TEST(Design, FailedBandHasZeroCoefficients) {
    double x0 = 7.0;
    EXPECT_EQ(vemo::FindSmallerRoot(1.0, 0.0, 1.0, &x0), -1);  // x^2 + 1: no real root
    EXPECT_EQ(x0, 7.0);
    EXPECT_EQ(vemo::FindSmallerRoot(1.0, -3.0, 2.0, &x0), 0);  // roots 1 and 2
    EXPECT_EQ(x0, 1.0);
    EXPECT_EQ(vemo::FindSmallerRoot(-1.0, 3.0, -2.0, &x0), 0);  // same roots, a < 0
    EXPECT_EQ(x0, 1.0);

    // A 1 Hz band of 0.75 octave at 44100 Hz rounds to a negative
    // discriminant: the design zeroes it, prints the one line and goes on.
    const double hz[3] = {1000.0, 1.0, 2000.0};
    BandCoeffs coeffs[3];
    for (BandCoeffs& c : coeffs) c = BandCoeffs{1.0f, 1.0f, 1.0f, 0.0f};
    const BandSet row{coeffs, hz, 0.75, 3, 44100.0};
    testing::internal::CaptureStdout();
    EXPECT_EQ(vemo::DesignBandSet(row), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "  **** Where are the roots?\n");
    EXPECT_EQ(Bits(coeffs[1].beta) | Bits(coeffs[1].alpha) | Bits(coeffs[1].gamma), 0u);
    EXPECT_GT(coeffs[0].alpha, 0.0f);
    EXPECT_GT(coeffs[2].alpha, 0.0f);
    EXPECT_NE(Bits(coeffs[0].alpha), Bits(1.0f));
    EXPECT_NE(Bits(coeffs[2].alpha), Bits(1.0f));
}

TEST(Design, SelectionByRateAndBandCount) {
    struct Case {
        int bands, rate, row, bandCountAfter;
    };
    const Case cases[] = {
        {10, 44100, 2, 10}, {15, 44100, 4, 15}, {25, 44100, 6, 25}, {31, 44100, 8, 31},
        {10, 48000, 3, 10}, {15, 48000, 5, 15}, {25, 48000, 7, 25}, {31, 48000, 9, 31},
        {12, 48000, 3, 12}, {0, 48000, 3, 0},   {-5, 44100, 2, -5}, {32, 44100, 2, 32},
        {25, 32000, 6, 25}, {31, 16000, 8, 31}, {15, 8000, 4, 15},  {10, 32000, 2, 10},
        {31, 22050, 1, 10}, {15, 22050, 1, 10}, {0, 22050, 1, 10},  {3, 22050, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bands << " bands at " << c.rate);
        auto ctx = FreshContext(c.bands, c.rate, 1);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->bandCount, c.bandCountAfter);
        const BandSet& set = Row(c.row);
        for (int b = 0; b < vemo::MAX_BANDS; ++b) {
            const BandCoeffs expect = b < set.bandCount ? set.coeffs[b] : BandCoeffs{};
            EXPECT_TRUE(SameBits(ctx->coeffs[b], expect)) << "record " << b;
        }
    }
}

TEST(Design, CreationLeavesTheTableAsDesigned) {
    // Every record of every row, as the first creation designs it, has this
    // one checksum (FNV-1a 64 of the records' bytes, in table order; the same
    // on every platform, as the golden vectors require; rewrite it only as
    // docs/golden.md says). More creations change nothing.
    auto checksum = [] {
        uint64_t h = 14695981039346656037ull;
        int records = 0;
        for (const BandSet* set = BandSetTable(); set->frequencies != nullptr; ++set) {
            for (int i = 0; i < set->bandCount; ++i, ++records) {
                unsigned char bytes[sizeof(BandCoeffs)];
                std::memcpy(bytes, &set->coeffs[i], sizeof bytes);
                for (unsigned char byte : bytes) h = (h ^ byte) * 1099511628211ull;
            }
        }
        EXPECT_EQ(records, 172);
        return h;
    };
    auto first = FreshContext(31, 48000, 2);
    const uint64_t designed = checksum();
    EXPECT_EQ(designed, 0x7aeb41e48f5e72bdull) << std::hex << designed;
    auto second = FreshContext(10, 22050, 1);
    auto third = FreshContext(15, 44100, 2);
    EXPECT_EQ(checksum(), designed);
}

TEST(Design, EveryRunningBandIsBelowHalfItsRate) {
    // What each accepted rate and band count runs: centres ascending, the
    // width of its layout, every centre below half the rate it runs at
    // (where the design no longer makes a band-pass filter), and each row
    // designed into an array of its own.
    struct Layout {
        int bands;
        double width;
    };
    const Layout layouts[] = {{10, 1.0}, {15, 2.0 / 3.0}, {25, 1.0 / 3.0}, {31, 1.0 / 3.0}};
    for (int rate : vemo::SAMPLE_RATES) {
        for (const Layout& l : layouts) {
            SCOPED_TRACE(testing::Message() << l.bands << " bands at " << rate);
            const int index = vemo::SelectBandRow(l.bands, rate);
            const vemo::BandTableRow& row = vemo::BAND_TABLE[index];
            const BandSet& set = BandSetTable()[index];
            EXPECT_EQ(row.bandCount, rate == 22050 ? 10 : l.bands);
            EXPECT_EQ(row.widthOctaves, rate == 22050 ? 1.0 : l.width);
            EXPECT_EQ(set.frequencies, row.frequencies);
            EXPECT_EQ(set.bandCount, row.bandCount);
            EXPECT_EQ(set.widthOctaves, row.widthOctaves);
            EXPECT_EQ(set.sampleRate, row.sampleRate);
            for (int b = 0; b < row.bandCount; ++b) {
                if (b > 0) {
                    EXPECT_LT(row.frequencies[b - 1], row.frequencies[b]);
                }
                EXPECT_LT(vemo::ScaleCentreToRate(row, b, rate), rate / 2.0) << "band " << b;
            }
        }
    }
    for (int i = 0; i < vemo::BAND_TABLE_ROWS; ++i)
        for (int j = 0; j < i; ++j)
            EXPECT_NE(BandSetTable()[i].coeffs, BandSetTable()[j].coeffs) << i << ", " << j;
    EXPECT_EQ(BandSetTable()[vemo::BAND_TABLE_ROWS].frequencies, nullptr);  // the end row
}
