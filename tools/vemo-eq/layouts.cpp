/*
 * Holds the band tables and works out which of them a request really runs. LayoutFor picks the
 * nominal centres and design rate, then scales the centres to the real rate. The other functions
 * check or print the supported values.
 */
#include "layouts.h"

namespace vemo_eq {

const int kSampleRates[6] = {8000, 16000, 22050, 32000, 44100, 48000};
const int kBandCounts[4] = {10, 15, 25, 31};

const double kPresets[kPresetCount][kPresetLevels] = {
    {3.5, 3.0, 4.0, 4.0, -1.5, 1.5, -4.0, -3.0, -4.0, -3.5, 4.0, -2.5, 4.0, 4.0, 2.0},
    {-1.0, 1.5, 2.0, -0.5, 0.0, 1.5, 0.0, 0.0, -2.0, 0.0, 1.0, 0.0, 1.5, 1.0, 0.0},
    {-5.5, -2.0, 1.5, 3.5, 1.0, -3.5, -0.5, -2.0, -7.5, -3.0, 3.0, -2.0, -1.0, 1.5, 2.0},
    {-6.0, -2.5, 1.5, -3.0, 0.0, -1.0, 2.5, 5.5, 2.5, 4.0, 5.5, 6.5, 1.5, -2.5, -3.5},
    {-5.0, 6.5, 9.0, 9.0, 9.0, 9.0, 0.0, -4.0, -6.0, -7.5, -7.0, -8.0, -7.5, -8.5, -8.5},
};

namespace {

// Ends at 11000 because 16000 Hz would lie above half the sample rate, 11025 Hz.
const std::vector<double> kOctave10At22050 = {31,   62,   125,  250,  500,
                                              1000, 2000, 4000, 8000, 11000};
const std::vector<double> kOctave10 = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
const std::vector<double> kTwoThirds15 = {40,   63,   100,  160,  250,   400,   630,  1000,
                                          1600, 2500, 4000, 6300, 10000, 14000, 16000};
// The 31 centres below without 25, 63, 200, 630, 2000 and 6300 Hz, so some neighbours are two
// thirds of an octave apart although each band is one third wide.
const std::vector<double> kThird25 = {20,   31.5, 40,   50,    80,    100,   125,  160,  250,
                                      315,  400,  500,  800,   1000,  1250,  1600, 2500, 3150,
                                      4000, 5000, 8000, 10000, 12500, 16000, 20000};
const std::vector<double> kThird31 = {
    20,  25,  31.5, 40,   50,   63,   80,   100,  125,  160,  200,   250,   315,   400,   500,  630,
    800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

}  // namespace

bool IsSupportedRate(int rate) {
    for (int r : kSampleRates)
        if (r == rate) return true;
    return false;
}

std::string SupportedRatesText(const char* lastJoin) {
    std::string text;
    for (int i = 0; i < 6; ++i) {
        // Index 5 is the last rate, so lastJoin comes only before 48000; it must follow the
        // array's size.
        if (i > 0) text += i == 5 ? lastJoin : ", ";
        text += std::to_string(kSampleRates[i]);
    }
    return text + " Hz";
}

bool IsSupportedBandCount(int bands) {
    for (int b : kBandCounts)
        if (b == bands) return true;
    return false;
}

Layout LayoutFor(int bands, int rate) {
    Layout layout;
    // The requested band count is ignored at this rate.
    if (rate == 22050) {
        layout.bands = 10;
        layout.designRate = 22050;
        layout.widthOctaves = 1.0;
        layout.nominal = kOctave10At22050;
    } else {
        layout.bands = bands;
        layout.designRate = rate == 48000 ? 48000 : 44100;
        switch (bands) {
            case 15:
                layout.widthOctaves = 2.0 / 3.0;
                layout.nominal = kTwoThirds15;
                break;
            case 25:
                layout.widthOctaves = 1.0 / 3.0;
                layout.nominal = kThird25;
                break;
            case 31:
                layout.widthOctaves = 1.0 / 3.0;
                layout.nominal = kThird31;
                break;
            // Takes 10 and every count without a case; bands is set again so that a request for 12
            // reports the 10 centres it gets.
            default:
                layout.bands = 10;
                layout.widthOctaves = 1.0;
                layout.nominal = kOctave10;
                break;
        }
    }
    // At 8000 Hz the scale is 8000 / 44100, about 0.181, which moves the 1000 Hz centre to about
    // 181 Hz. At 22050, 44100 and 48000 it is 1. Without the cast, integer division would give 0
    // for the lower rates.
    const double scale = static_cast<double>(rate) / layout.designRate;
    for (double f : layout.nominal) layout.centres.push_back(f * scale);
    return layout;
}

}  // namespace vemo_eq
