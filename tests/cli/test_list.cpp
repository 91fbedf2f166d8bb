// vemo-eq --list shows the library's own layouts and presets, at the
// library's rates and the extended ones.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "cli_harness.h"
#include "design/band_sets.h"
#include "design/band_table.h"
#include "interface/presets.h"

namespace cli_test {
namespace {

// Walks the listing line by line: a heading sets the band count for the rate lines under it, and
// after the presets heading only presets are read. Lines that fit no pattern are skipped silently,
// so the tallies checked at the end are what catch a missing one.
TEST(List, MatchesTheLibrarysLayoutsAndPresets) {
    const RunResult r = RunTool({"--list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::regex section(R"(^(\d+) bands, .* wide$)");
    // Group 1 is the rate, 2 the whole bracket if there is one, 3 the layout rate inside it, and 4
    // the frequencies. Group 3 stays empty when the bracket speaks of coefficients.
    const std::regex rateLine(
        R"(^  (\d+) Hz( \(44100 Hz coefficients\)| \((\d+) Hz layout\))?: ([-\d. ]+)$)");
    const std::regex forced(R"(^  22050 Hz: always runs 10 bands)");
    const std::regex presetLine(R"(^  (\d): ([-\d. ]+)$)");
    int bands = 0;
    bool inPresets = false;
    std::map<std::pair<int, int>, bool> seen;
    int presetsSeen = 0;
    for (const std::string& line : Lines(r.out)) {
        std::smatch m;
        if (std::regex_match(line, m, section)) {
            bands = std::stoi(m[1]);
            continue;
        }
        // The flag stays set to the end, so no later line is taken for a rate line.
        if (line.rfind("Presets", 0) == 0) inPresets = true;
        if (inPresets && std::regex_match(line, m, presetLine)) {
            const int p = std::stoi(m[1]);
            std::istringstream values(m[2]);
            std::vector<double> levels;
            for (double v; values >> v;) levels.push_back(v);
            ASSERT_EQ(levels.size(), 15u) << line;
            // The comparison is exact, so a level must be printed with enough digits to read back
            // as the same number.
            for (int b = 0; b < 15; ++b)
                EXPECT_EQ(levels[static_cast<size_t>(b)], vemo::PresetLevels(p)[b]);
            ++presetsSeen;
            continue;
        }
        if (bands == 0 || inPresets) continue;
        // In the 10-band section 22050 Hz is an ordinary rate, so its line goes on to the checks
        // below.
        if (std::regex_search(line, forced) && bands != 10) {
            seen[{bands, 22050}] = true;
            int count = bands;
            vemo::BandCoeffs coeffs[32];
            // The count is passed in as the number asked for and comes back as the number that
            // runs: 15 becomes 10 at this rate.
            vemo::SelectBandSet(coeffs, &count, 22050);
            EXPECT_EQ(count, 10);
            continue;
        }
        if (!std::regex_match(line, m, rateLine)) continue;
        const int rate = std::stoi(m[1]);
        SCOPED_TRACE(line);
        seen[{bands, rate}] = true;
        const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)];
        EXPECT_EQ(row.bandCount, bands);
        const bool extended = vemo::IsExtendedSampleRate(rate);
        // The bracket must appear exactly when the rate is extended or the row was designed at
        // another rate.
        EXPECT_EQ(m[2].matched, extended || vemo::DesignRate(row, rate) != rate)
            << "which rates borrow the 44100 Hz coefficients or another rate's layout";
        if (extended) {
            EXPECT_EQ(m[3].str(), std::to_string(vemo::ListingRate(rate)));
        }
        if (!extended && vemo::IsAcceptedSampleRate(rate)) {
            // The library's own choice of row.
            int count = bands;
            vemo::BandCoeffs coeffs[32];
            const vemo::BandSet* set = vemo::SelectBandSet(coeffs, &count, rate);
            EXPECT_EQ(set->frequencies, row.frequencies);
            EXPECT_EQ(set->sampleRate, row.sampleRate);
        }
        std::istringstream values(m[4]);
        std::vector<double> hz;
        for (double v; values >> v;) hz.push_back(v);
        // Stops the test on a mismatch, because the loop below indexes the list by the row's band
        // count.
        ASSERT_EQ(hz.size(), static_cast<size_t>(row.bandCount));
        // Frequencies scale with the rate: 1000 Hz in a row designed at 44100 Hz is listed as 500
        // at 22050 Hz. The tolerance lets through a figure rounded to one decimal, which is off by
        // 0.05 at most.
        for (int b = 0; b < row.bandCount; ++b)
            EXPECT_NEAR(hz[static_cast<size_t>(b)],
                        row.frequencies[b] * rate / vemo::DesignRate(row, rate), 0.051);
    }
    EXPECT_EQ(presetsSeen, vemo::PRESET_COUNT);
    // Looking up a pair that was never listed creates it as false, so a missing line fails here by
    // name.
    for (int b : {10, 15, 25, 31})
        for (int rate : vemo::LAYER_SAMPLE_RATES)
            EXPECT_TRUE(seen[std::make_pair(b, rate)])
                << b << " bands at " << rate << " Hz missing";
}

}  // namespace
}  // namespace cli_test
