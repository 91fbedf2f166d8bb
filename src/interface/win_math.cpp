// Windows builds only: the double-precision math routines the design and the
// level maps call (exp, pow, sin, cos, sincos, sqrt) come from mingw-w64's
// static runtime, which computes them on the x87 unit. Their last bits then
// depend on the x87 control word of the calling thread: its precision (24,
// 53 or 64 bits) and rounding mode. That word belongs to the host
// application and differs between programs (the main thread of a mingw-w64
// program runs at 64 bits, other threads start at 53, some graphics and
// audio hosts switch to 24), so each routine is reached through a wrapper
// (the DLL is linked with --wrap for these names) that runs it under one
// fixed control word and gives the caller's back afterwards.
//
// The fixed word is 0x027F: 53-bit precision, round to nearest, every
// exception masked, the Windows default for new threads. The routines' doubles
// still differ from glibc's in the last bit now and then, but under this word
// the floats the library keeps from them are the Linux build's: the level
// factors for every float level (compared once over all of them), and the
// designed coefficients (the golden vectors cover every band set). Under the
// 64-bit word some ninety thousand band levels, nearly all below 0.0001 dB,
// would get a factor one float step off; under the 24-bit one most golden
// vectors change.
#if defined(_WIN32) && defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))

namespace {

constexpr unsigned short LIBM_CONTROL_WORD = 0x027F;

class X87ControlWordScope {
public:
    X87ControlWordScope() {
        __asm__ __volatile__("fnstcw %0" : "=m"(saved_));
        const unsigned short fixed = LIBM_CONTROL_WORD;
        __asm__ __volatile__("fldcw %0" : : "m"(fixed));
    }
    ~X87ControlWordScope() {
        // With exceptions unmasked by the caller, the flags raised inside
        // (inexact at least) would trap at its next x87 instruction.
        if ((saved_ & 0x3F) != 0x3F) __asm__ __volatile__("fnclex");
        __asm__ __volatile__("fldcw %0" : : "m"(saved_));
    }
    X87ControlWordScope(const X87ControlWordScope&) = delete;
    X87ControlWordScope& operator=(const X87ControlWordScope&) = delete;

private:
    unsigned short saved_ = 0;
};

}  // namespace

extern "C" {

double __real_exp(double);
double __real_pow(double, double);
double __real_sin(double);
double __real_cos(double);
void __real_sincos(double, double*, double*);
double __real_sqrt(double);

double __wrap_exp(double x) {
    X87ControlWordScope scope;
    return __real_exp(x);
}

double __wrap_pow(double x, double y) {
    X87ControlWordScope scope;
    return __real_pow(x, y);
}

double __wrap_sin(double x) {
    X87ControlWordScope scope;
    return __real_sin(x);
}

double __wrap_cos(double x) {
    X87ControlWordScope scope;
    return __real_cos(x);
}

void __wrap_sincos(double x, double* s, double* c) {
    X87ControlWordScope scope;
    __real_sincos(x, s, c);
}

double __wrap_sqrt(double x) {
    X87ControlWordScope scope;
    return __real_sqrt(x);
}

}  // extern "C"

#endif
