# Flags that keep every build's output bits identical. Applied to the library
# and to everything that computes reference values in the tests.
#
# - No contraction of a*b+c into fused multiply-add: it skips a rounding.
#   GCC contracts by default wherever the target has the instruction: x86
#   with -mfma, every AArch64, ARMv7 with VFPv4.
# - Never fast-math (placed after the user's flags, so it wins over them).
# - 32-bit x86 uses SSE2 for float math: the x87 unit's excess precision
#   changes results.
# - 32-bit ARM needs nothing more: compilers keep float math off NEON, which
#   flushes denormals there, unless unsafe math is allowed, which
#   -fno-fast-math forbids (tests/cross checks the machine code).
function(vemo_exact_flags target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|amd64|x86_64)$")
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /fp:precise)
  endif()
endfunction()

function(vemo_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wcast-qual
                                             -Wcast-align -Wformat=2 -Wundef -Wpointer-arith
                                             -Wwrite-strings)
    if(VEMO_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
