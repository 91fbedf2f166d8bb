// vemo-eq --list: the band layouts at every rate, and the presets.
#include "command_list.h"

#include <cstdio>
#include <string>

#include "files/layouts.h"
#include "files/settings.h"

namespace vemo_eq {

namespace {

// Prints the band centres for every pairing of band count and sample rate, then the preset levels,
// all on stdout. RunList asks LayoutFor for each pair and goes by the layout that comes back, not
// by the count it asked for. Frequencies pass through Trimmed, which rounds to one decimal and
// drops a final ".0": 1000 becomes "1000" while 31.5 stays "31.5".
std::string Trimmed(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", hz);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

}  // namespace

void RunList() {
    std::printf("Band layouts: centre frequencies in Hz, lowest band first\n");
    std::printf(
        "(8000, 16000 and 32000 Hz have no coefficients of their own: they run the\n"
        "44100 Hz coefficients unchanged, so every centre moves by rate / 44100.\n"
        "22050 Hz always runs 10 bands, with a set of its own. 88200 to 192000 Hz run\n"
        "the 44100 or 48000 Hz layouts designed at their own rate, the library's\n"
        "design at rates the library itself does not take.)\n");
    // Matched to BAND_COUNTS by index, so the two must keep the same order and length.
    const char* widths[] = {"1 octave", "2/3 octave", "1/3 octave", "1/3 octave"};
    for (int l = 0; l < 4; ++l) {
        const int bands = BAND_COUNTS[l];
        std::printf("\n%d bands, %s wide\n", bands, widths[l]);
        for (int rate : SAMPLE_RATES) {
            const Layout layout = LayoutFor(bands, rate);
            // A rate that cannot run the requested count returns another one; listing its centres
            // here would put them under the wrong heading.
            if (layout.bands != bands) {
                std::printf("  %d Hz: always runs 10 bands (the 10-band set of 22050 Hz)\n", rate);
                continue;
            }
            std::string note;
            if (layout.designRate != rate) note = " (44100 Hz coefficients)";
            // Tested last so that, for an extended rate, this note replaces one set just above.
            if (vemo::IsExtendedSampleRate(rate))
                note = " (" + std::to_string(vemo::ListingRate(rate)) + " Hz layout)";
            std::printf("  %d Hz%s:", rate, note.c_str());
            for (double hz : layout.centres) std::printf(" %s", Trimmed(hz).c_str());
            std::printf("\n");
        }
    }
    std::printf(
        "\nPresets: fifteen band levels (the library's scale, not dB), lowest band\n"
        "first, applied by position (10 bands take the first ten; 25 and 31 bands\n"
        "leave bands 16 and up at level 0)\n");
    for (int p = 0; p < PRESET_COUNT; ++p) {
        std::printf("  %d:", p);
        for (double db : PRESETS[p]) std::printf(" %s", FormatNumber(db).c_str());
        std::printf("\n");
    }
}

}  // namespace vemo_eq
