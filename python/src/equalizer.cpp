#include "equalizer.h"

#include <thread>

namespace vemo_py {

std::vector<VemoContext*> CreateOnFreshThread(int bands, int rate, int channels, int preset,
                                              int count) {
    std::vector<VemoContext*> contexts(static_cast<size_t>(count), nullptr);
    {
        py::gil_scoped_release nogil;
        std::thread([&] {
            for (VemoContext*& ctx : contexts) ctx = VemoInit(bands, rate, channels, preset);
        }).join();
    }
    if (std::find(contexts.begin(), contexts.end(), nullptr) != contexts.end()) {
        for (VemoContext* ctx : contexts)
            if (ctx) VemoUninit(ctx);
        throw std::bad_alloc();
    }
    return contexts;
}

void ReleaseOnFreshThread(VemoContext* ctx) noexcept {
    try {
        std::thread([ctx] { VemoUninit(ctx); }).join();
    } catch (...) {
        VemoUninit(ctx);
    }
}

}  // namespace vemo_py
