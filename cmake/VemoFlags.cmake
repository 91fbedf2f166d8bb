# Flags that keep every build's output bits identical. Applied to the library
# and to everything that computes reference values in the tests.
#
# - No contraction of a*b+c into fused multiply-add: it skips a rounding.
#   GCC contracts by default wherever the target has the instruction: x86
#   with -mfma, every AArch64, ARMv7 with VFPv4.
# - Never fast-math (placed after the user's flags, so it wins over them).
# - 32-bit x86 uses SSE2 for float math: the x87 unit's excess precision
#   changes results. (Not WebAssembly, 32-bit too, whose float math is
#   IEEE single and double by definition.)
# - 32-bit ARM needs nothing more: compilers keep float math off NEON, which
#   flushes denormals there, unless unsafe math is allowed, which
#   -fno-fast-math forbids (tests/cross checks the machine code).
function(vemo_exact_flags target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND NOT EMSCRIPTEN AND
       CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|amd64|x86_64)$")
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

# The library's code neither throws nor catches: build it without exception
# support, so no exception can ever unwind into a caller.
function(vemo_no_exceptions target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)
  endif()
endfunction()

# Links a shared library or module with --no-undefined (every reference
# resolved by its own dependencies), except in a sanitizer or fuzzing build,
# whether it comes from VEMO_SANITIZE/VEMO_FUZZ or from the user's own flags
# (CMAKE_CXX_FLAGS=-fsanitize=...): the runtime's symbols are then resolved by
# the program that loads the library.
function(vemo_link_no_undefined target)
  if(VEMO_SANITIZE OR VEMO_FUZZ)
    return()
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} ${CMAKE_SHARED_LINKER_FLAGS}"
            "${CMAKE_SHARED_LINKER_FLAGS_${config}} ${CMAKE_MODULE_LINKER_FLAGS}"
            "${CMAKE_MODULE_LINKER_FLAGS_${config}}")
  if(flags MATCHES "-fsanitize")
    return()
  endif()
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
endfunction()
