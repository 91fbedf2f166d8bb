// Prints the matching's figures per layout and kind of case, measured on the
// real engine: worst error at the centres, worst overshoot between them.
#include <cstdio>
#include <cstdlib>
#include <map>

#include "match_measure.h"

using namespace vemo_match_test;

// Fits each case of a layout, runs the levels through the engine and keeps only the largest
// figures per kind, which become that layout's one line. It judges nothing: the exit code is 0
// whatever the figures.
int main() {
    const char* kinds[] = {"presets", "single band", "alternating", "smooth"};
    for (const Layout& l : LAYOUTS) {
        double worst[4] = {0, 0, 0, 0}, over[4] = {0, 0, 0, 0}, dip[4] = {0, 0, 0, 0},
               reported[4] = {0, 0, 0, 0};
        for (const Case& c : CasesFor(l.bands)) {
            // The enum value indexes `kinds` and the four-element arrays, so their order must
            // follow `Kind`, and a fifth kind needs all of them longer.
            const int k = static_cast<int>(c.kind);
            const Measured m = MatchAndMeasure(l.bands, l.rate, c.targetDb, 0.0, true);
            worst[k] = std::max(worst[k], m.worstErrorDb);
            reported[k] = std::max(reported[k], m.reportedErrorDb);
            over[k] = std::max(over[k], m.worstOvershootDb);
            dip[k] = std::max(dip[k], m.worstDipDb);
            // Setting SHOW to anything, even empty, lists these cases ahead of their layout's
            // summary.
            if (getenv("SHOW") && m.worstErrorDb > 0.25)
                std::printf("  %d@%d %-20s error %.3f (fit says %.3f) status %d\n", l.bands, l.rate,
                            c.name.c_str(), m.worstErrorDb, m.reportedErrorDb, m.status);
        }
        std::printf("%2d@%5d:", l.bands, l.rate);
        // %.5s cuts names to five characters: "alternating" prints as "alter".
        for (int k = 0; k < 4; ++k)
            std::printf("  %.5s %.2f (+%.1f -%.1f)", kinds[k], worst[k], over[k], dip[k]);
        std::printf("\n");
    }
    return 0;
}
