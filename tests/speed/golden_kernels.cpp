// The golden vectors through every kernel: the cases of the golden tables run
// with VemoDo / VemoDo_Float's work (a kernel, then the recovery of filter
// memory beyond its bound) done by one given kernel at a time, each checked
// against the table's checksums. Contexts are created through the layers'
// entry (interface/extended_init.h), which is VemoInit at the library's
// rates, so the extended rates' table runs too.
//
//   vemo_golden_kernels GOLDEN_TABLE...
//
// Prints one line per kernel: checked, or skipped with the reason. Exit 1 on
// any mismatch.
#include <cstdio>
#include <vector>

#include "../golden/golden_cases.h"
#include "engine/engine.h"
#include "engine/fast_engine.h"
#include "interface/context.h"
#include "interface/extended_init.h"

namespace {

VemoContext* VEMO_CALL InitAnyRate(int bands, int rate, int channels, int preset) {
    return vemo::InitExtended(bands, rate, channels, preset);
}

template <vemo::Kernel K>
int VEMO_CALL ProcessWith(VemoContext* ctx, int16_t* samples, int lengthBytes) {
    if (ctx == nullptr || samples == nullptr) return 0;
    const int r = vemo::ProcessInt16With(K, ctx, samples, lengthBytes, ctx->channels);
    vemo::ClearFilterMemoryIfBeyondBound(ctx);
    return r;
}

template <vemo::Kernel K>
int VEMO_CALL ProcessFloatWith(VemoContext* ctx, const int16_t* input, float* output,
                               int lengthBytes) {
    if (ctx == nullptr || input == nullptr || output == nullptr) return 0;
    const int r = vemo::ProcessToFloatWith(K, ctx, input, output, lengthBytes, ctx->channels);
    vemo::ClearFilterMemoryIfBeyondBound(ctx);
    return r;
}

template <vemo::Kernel K>
golden::Api ApiWith() {
    return {InitAnyRate, VemoUninit, VemoSetParam, ProcessWith<K>, ProcessFloatWith<K>};
}

golden::Api ApiFor(vemo::Kernel k) {
    switch (k) {
        case vemo::Kernel::Plain: return ApiWith<vemo::Kernel::Plain>();
        case vemo::Kernel::Sse2: return ApiWith<vemo::Kernel::Sse2>();
        case vemo::Kernel::Avx2: return ApiWith<vemo::Kernel::Avx2>();
        case vemo::Kernel::Avx512: return ApiWith<vemo::Kernel::Avx512>();
        case vemo::Kernel::Neon: return ApiWith<vemo::Kernel::Neon>();
        case vemo::Kernel::Simd128: return ApiWith<vemo::Kernel::Simd128>();
    }
    return ApiWith<vemo::Kernel::Plain>();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s GOLDEN_TABLE...\n", argv[0]);
        return 2;
    }
    std::vector<golden::Case> cases;
    for (int i = 1; i < argc; ++i) {
        if (!golden::LoadCases(argv[i], &cases)) {
            std::fprintf(stderr, "%s: cannot read the golden table\n", argv[i]);
            return 1;
        }
    }
    if (cases.empty()) {
        std::fprintf(stderr, "no golden cases\n");
        return 1;
    }
    int status = 0;
    for (vemo::Kernel k : vemo::ALL_KERNELS) {
        const char* name = vemo::KernelName(k);
        if (!vemo::KernelBuilt(k)) {
            std::printf("%-7s skipped: not built for this architecture or compiler\n", name);
        } else if (!vemo::KernelAvailable(k)) {
            std::printf("%-7s skipped: this processor lacks its instructions\n", name);
        } else {
            const size_t bad = golden::Mismatches(cases, golden::RunCases(ApiFor(k), cases), 5);
            std::printf("%-7s %zu golden cases, %zu mismatches\n", name, cases.size(), bad);
            if (bad != 0) status = 1;
        }
    }
    return status;
}
