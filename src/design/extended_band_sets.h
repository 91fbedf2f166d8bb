// Band sets for the extended rates (88200, 96000, 176400, 192000 Hz).
//
// Kept apart from the library's own table: BandSetTable() and
// DesignAllBandSets() hold and design exactly the library's rows, and the
// shared library links nothing of this file. These rows have their own
// coefficient arrays and their own one-time guard; each is designed by
// DesignBandSet at the true rate from the layout of the rate's listing rate
// (band_table.h), so the centres stay where they are listed.
#ifndef VEMO_DESIGN_EXTENDED_BAND_SETS_H
#define VEMO_DESIGN_EXTENDED_BAND_SETS_H

#include "band_sets.h"

namespace vemo {

// Designs every extended row once per process; safe to call from many
// threads at once.
void EnsureExtendedBandSetsDesigned();

// The designed row a context of `bandCount` bands at the extended rate
// `sampleRate` runs (the ten-band layout for a count without a layout of its
// own), once EnsureExtendedBandSetsDesigned() has run. `sampleRate` must be
// one of EXTENDED_SAMPLE_RATES.
BandSet ExtendedBandSet(int bandCount, int sampleRate);

// As SelectBandSet, for an extended rate: copies the row's coefficient
// records into coeffs from record 0 on. The band count is never changed.
BandSet SelectExtendedBandSet(BandCoeffs* coeffs, int bandCount, int sampleRate);

}  // namespace vemo

#endif
