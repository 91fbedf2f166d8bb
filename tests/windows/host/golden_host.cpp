// Loads vemo.dll the way a Windows application does, and checks it against
// the golden vectors.
//
//   vemo_golden_host GOLDEN_FILE [DLL]
//
// The DLL (default: vemo.dll, found by the loader's search, which starts in
// this program's folder) is loaded with LoadLibrary and the five functions
// are looked up with GetProcAddress by their plain names, through pointer
// types that carry VEMO_CALL. On 32-bit x86 each function is first called
// with null arguments from hand-written assembly to see that it removes its
// own arguments from the stack (__stdcall). Then every case of the table runs
// on a thread of its own and its checksum must equal the table's.
//
// The x87 control word is the host's, and the DLL's math routines (from
// mingw-w64's runtime) compute on the x87 unit, so the cases run under
// different control words, hostile ones first: 24-bit precision, rounding
// toward zero, 64-bit precision (a mingw-w64 program's main thread) and the
// Windows default (53 bits). The DLL must give the same bits under each, and
// leave the word as it found it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "golden_cases.h"

namespace {

template <typename Fn>
bool Resolve(HMODULE dll, const char* name, Fn* fn) {
    FARPROC p = GetProcAddress(dll, name);
    if (p == nullptr) {
        std::fprintf(stderr, "GetProcAddress(%s) failed (error %lu)\n", name,
                     (unsigned long)GetLastError());
        return false;
    }
    static_assert(sizeof(p) == sizeof(*fn), "function pointer size");
    std::memcpy(fn, &p, sizeof p);
    return true;
}

#if defined(__i386__)
// Calls fn with `words` zero 32-bit arguments on a 16-byte aligned stack and
// returns how many bytes of them the callee popped on return.
int CalleePoppedBytes(const void* fn, int words) {
    int popped;
    int count = words;
    int pad = (16 - (4 * words) % 16) % 16;  // 16-byte aligned at the call
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl %%edx, %%esp\n\t"
        "movl %%esp, %%edi\n\t"  // the stack pointer before the arguments
        "1:\n\t"
        "pushl $0\n\t"
        "decl %%ecx\n\t"
        "jnz 1b\n\t"
        "call *%%ebx\n\t"
        "movl %%esp, %%eax\n\t"
        "subl %%edi, %%eax\n\t"  // popped - 4 * words
        "movl %%esi, %%esp\n\t"
        : "=a"(popped), "+c"(count), "+d"(pad)
        : "b"(fn)
        : "esi", "edi", "memory", "cc");
    return popped + 4 * words;
}

// The 32-bit exports are __stdcall: the callee removes its arguments. Null
// arguments make every function return at once (a refused VemoInit, an
// ignored VemoUninit, the null-context answers of the others).
bool CheckCalleePops(HMODULE dll) {
    struct Export {
        const char* name;
        int argBytes;
    };
    const Export exports[] = {{"VemoInit", 16},
                              {"VemoUninit", 4},
                              {"VemoSetParam", 20},
                              {"VemoDo", 12},
                              {"VemoDo_Float", 16}};
    bool ok = true;
    for (const Export& e : exports) {
        FARPROC p = GetProcAddress(dll, e.name);
        const void* fn = nullptr;
        std::memcpy(&fn, &p, sizeof fn);
        const int popped = CalleePoppedBytes(fn, e.argBytes / 4);
        if (popped != e.argBytes) {
            std::fprintf(stderr, "%s pops %d bytes of arguments, expected %d (__stdcall)\n", e.name,
                         popped, e.argBytes);
            ok = false;
        }
    }
    if (ok) std::printf("every export removes its own arguments (__stdcall)\n");
    return ok;
}
#endif

// 24-bit precision; 64-bit precision rounding toward zero; 64-bit (a
// mingw-w64 program's main thread); 53-bit (the Windows default). Every
// exception stays masked.
constexpr unsigned short CONTROL_WORDS[] = {0x007F, 0x0F7F, 0x037F, 0x027F};

unsigned short X87ControlWord() {
    unsigned short cw;
    __asm__ __volatile__("fnstcw %0" : "=m"(cw));
    return cw;
}

void SetX87ControlWord(unsigned short cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }

struct Job {
    const golden::Api* api;
    const golden::Case* c;
    unsigned short controlWord;
    uint64_t sum;
    unsigned short controlWordAfter;
};

// The host's own arithmetic is SSE2 (-mfpmath=sse) and does not depend on
// the x87 control word.
DWORD WINAPI RunJob(LPVOID arg) {
    Job* job = static_cast<Job*>(arg);
    SetX87ControlWord(job->controlWord);
    job->sum = golden::RunCase(*job->api, *job->c);
    job->controlWordAfter = X87ControlWord();
    return 0;
}

// Each case on a fresh thread (the dither generator is per thread), as many
// at a time as there are processors.
bool RunAll(const golden::Api& api, const std::vector<golden::Case>& cases,
            std::vector<uint64_t>* sums) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    size_t width = info.dwNumberOfProcessors;
    if (width < 1) width = 1;
    if (width > MAXIMUM_WAIT_OBJECTS) width = MAXIMUM_WAIT_OBJECTS;
    std::vector<Job> jobs(cases.size());
    for (size_t first = 0; first < cases.size(); first += width) {
        std::vector<HANDLE> threads;
        for (size_t i = first; i < cases.size() && i < first + width; ++i) {
            const unsigned short cw =
                CONTROL_WORDS[i % (sizeof CONTROL_WORDS / sizeof CONTROL_WORDS[0])];
            jobs[i] = Job{&api, &cases[i], cw, 0, cw};
            HANDLE t = CreateThread(nullptr, 0, RunJob, &jobs[i], 0, nullptr);
            if (t == nullptr) {
                std::fprintf(stderr, "CreateThread failed (error %lu)\n",
                             (unsigned long)GetLastError());
                return false;
            }
            threads.push_back(t);
        }
        WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE);
        for (HANDLE t : threads) CloseHandle(t);
    }
    sums->clear();
    bool ok = true;
    for (const Job& j : jobs) {
        sums->push_back(j.sum);
        if (j.controlWordAfter != j.controlWord) {
            std::fprintf(stderr, "%s: x87 control word %04x became %04x\n",
                         golden::FormatCase(*j.c).c_str(), j.controlWord, j.controlWordAfter);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s GOLDEN_FILE [DLL]\n", argv[0]);
        return 2;
    }
    const char* dllName = argc == 3 ? argv[2] : "vemo.dll";
    std::vector<golden::Case> cases;
    if (!golden::LoadCases(argv[1], &cases) || cases.empty()) {
        std::fprintf(stderr, "%s: cannot read the golden table\n", argv[1]);
        return 1;
    }

    HMODULE dll = LoadLibraryA(dllName);
    if (dll == nullptr) {
        std::fprintf(stderr, "LoadLibrary(%s) failed (error %lu)\n", dllName,
                     (unsigned long)GetLastError());
        return 1;
    }
    golden::Api api{};
    if (!Resolve(dll, "VemoInit", &api.init) || !Resolve(dll, "VemoUninit", &api.uninit) ||
        !Resolve(dll, "VemoSetParam", &api.setParam) || !Resolve(dll, "VemoDo", &api.process) ||
        !Resolve(dll, "VemoDo_Float", &api.processFloat))
        return 1;
#if defined(__i386__)
    if (!CheckCalleePops(dll)) return 1;
#endif

    std::vector<uint64_t> sums;
    if (!RunAll(api, cases, &sums)) return 1;
    const size_t bad = golden::Mismatches(cases, sums);
    if (!FreeLibrary(dll)) {
        std::fprintf(stderr, "FreeLibrary failed (error %lu)\n", (unsigned long)GetLastError());
        return 1;
    }
    std::printf("%s: %zu golden cases under x87 control words", dllName, cases.size());
    for (unsigned short cw : CONTROL_WORDS) std::printf(" %04x", cw);
    std::printf(", %zu mismatches\n", bad);
    return bad == 0 ? 0 : 1;
}
