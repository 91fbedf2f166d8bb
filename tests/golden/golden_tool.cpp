// Writes or checks the golden-vector table against the linked library.
//
//   vemo_golden --write FILE   run every case and write the table
//   vemo_golden --check FILE   run the cases of FILE; exit 1 on any mismatch
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "golden_cases.h"

namespace {

const golden::Api LIBRARY = {VemoInit, VemoUninit, VemoSetParam, VemoDo, VemoDo_Float};

// Each case on a thread of its own (the dither generator is per thread),
// several at a time.
void RunAll(std::vector<golden::Case>* cases, std::vector<uint64_t>* sums) {
    sums->assign(cases->size(), 0);
    unsigned width = std::thread::hardware_concurrency();
    if (width == 0) width = 2;
    for (size_t first = 0; first < cases->size(); first += width) {
        std::vector<std::thread> batch;
        for (size_t i = first; i < cases->size() && i < first + width; ++i)
            batch.emplace_back([&, i] { (*sums)[i] = golden::RunCase(LIBRARY, (*cases)[i]); });
        for (std::thread& t : batch) t.join();
    }
}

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
        cases = golden::AllCases();
        RunAll(&cases, &sums);
        std::FILE* f = std::fopen(argv[2], "w");
        if (f == nullptr) {
            std::perror(argv[2]);
            return 1;
        }
        std::fprintf(f,
                     "# vemo golden vectors: FNV-1a 64 of the output for generated inputs.\n"
                     "# bands rate channels signal(s sweep, i impulse, q square, n noise)\n"
                     "# output(i int16, f float) preset level-seed checksum\n");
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
    RunAll(&cases, &sums);
    size_t bad = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (sums[i] != cases[i].checksum) {
            ++bad;
            std::fprintf(stderr, "MISMATCH %s (got %016llx)\n",
                         golden::FormatCase(cases[i]).c_str(), (unsigned long long)sums[i]);
        }
    }
    std::printf("%zu golden cases, %zu mismatches\n", cases.size(), bad);
    return bad == 0 ? 0 : 1;
}
