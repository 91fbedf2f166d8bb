// Writes or checks the golden-vector table against the linked library.
//
//   vemo_golden --write FILE   run every case and write the table
//   vemo_golden --check FILE   run the cases of FILE; exit 1 on any mismatch
//
// Built twice: vemo_golden against the shared library (golden.txt), and
// vemo_golden_extended (VEMO_GOLDEN_EXTENDED) against the internal objects,
// creating its contexts through the layers' entry for the extended rates
// (golden_extended.txt).
#include <cstdio>
#include <cstring>
#include <vector>

#include "golden_cases.h"
#ifdef VEMO_GOLDEN_EXTENDED
#include "interface/extended_init.h"
#endif

namespace {

#ifdef VEMO_GOLDEN_EXTENDED
VemoContext* VEMO_CALL InitExtended(int bands, int rate, int channels, int preset) {
    return vemo::InitExtended(bands, rate, channels, preset);
}
const golden::Api LIBRARY = {InitExtended, VemoUninit, VemoSetParam, VemoDo, VemoDo_Float};
std::vector<golden::Case> TableCases() { return golden::ExtendedCases(); }
const char* const TABLE_NOTE =
    "# The extended rates, created through vemo::InitExtended (interface/extended_init.h).\n";
#else
const golden::Api LIBRARY = {VemoInit, VemoUninit, VemoSetParam, VemoDo, VemoDo_Float};
std::vector<golden::Case> TableCases() { return golden::AllCases(); }
const char* const TABLE_NOTE = "";
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--check") != 0)) {
        std::fprintf(stderr, "usage: %s --write|--check FILE\n", argv[0]);
        return 2;
    }
    std::vector<golden::Case> cases;
    std::vector<uint64_t> sums;
    if (std::strcmp(argv[1], "--write") == 0) {
        cases = TableCases();
        sums = golden::RunCases(LIBRARY, cases);
        std::FILE* f = std::fopen(argv[2], "w");
        if (f == nullptr) {
            std::perror(argv[2]);
            return 1;
        }
        std::fprintf(f,
                     "# vemo golden vectors: FNV-1a 64 of the output for generated inputs.\n"
                     "# bands rate channels signal(s sweep, i impulse, q square, n noise)\n"
                     "# output(i int16, f float) preset level-seed checksum\n%s",
                     TABLE_NOTE);
        for (size_t i = 0; i < cases.size(); ++i) {
            cases[i].checksum = sums[i];
            std::fprintf(f, "%s\n", golden::FormatCase(cases[i]).c_str());
        }
        std::fclose(f);
        std::printf("wrote %zu cases to %s\n", cases.size(), argv[2]);
        return 0;
    }
    if (!golden::LoadCases(argv[2], &cases) || cases.empty()) {
        std::fprintf(stderr, "%s: cannot read the golden table\n", argv[2]);
        return 1;
    }
    sums = golden::RunCases(LIBRARY, cases);
    const size_t bad = golden::Mismatches(cases, sums);
    std::printf("%zu golden cases, %zu mismatches\n", cases.size(), bad);
    return bad == 0 ? 0 : 1;
}
