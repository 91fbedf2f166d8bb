# VEMO_SANITIZE: a comma-separated list of sanitizers for every target of the
# build, e.g. -DVEMO_SANITIZE=address,undefined or -DVEMO_SANITIZE=thread.
# Any report stops the program (no recovery), so a test that trips one fails.
# GCC and Clang only. Empty (the default) builds without sanitizers.
set(VEMO_SANITIZE "" CACHE STRING
    "Sanitizers for every target (address, undefined, thread, leak), comma-separated")

if(VEMO_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "VEMO_SANITIZE needs GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  string(REPLACE "," ";" _vemo_san_list "${VEMO_SANITIZE}")
  foreach(_vemo_san IN LISTS _vemo_san_list)
    if(NOT _vemo_san MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "VEMO_SANITIZE: unknown sanitizer '${_vemo_san}'")
    endif()
  endforeach()
  if("thread" IN_LIST _vemo_san_list AND
     ("address" IN_LIST _vemo_san_list OR "leak" IN_LIST _vemo_san_list))
    message(FATAL_ERROR "VEMO_SANITIZE: thread cannot be combined with address or leak")
  endif()
  set(_vemo_san_flags -fsanitize=${VEMO_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_compile_options(${_vemo_san_flags})
  add_link_options(-fsanitize=${VEMO_SANITIZE} -fno-sanitize-recover=all)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # C programs linking the C++ library need the C++ part of the runtimes
    # (Clang's C driver links only the C part).
    add_link_options("$<$<LINK_LANGUAGE:C>:-fsanitize-link-c++-runtime;-lstdc++>")
  endif()
  message(STATUS "vemo: sanitizers ${VEMO_SANITIZE}")
endif()

# VEMO_FUZZ: build the libFuzzer targets of tests/fuzz (Clang only). Every
# target of the build gets coverage instrumentation so the fuzzer sees into
# the library; combine with VEMO_SANITIZE=address,undefined.
option(VEMO_FUZZ "Build the libFuzzer targets (Clang only)" OFF)
if(VEMO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VEMO_FUZZ needs Clang (libFuzzer), not ${CMAKE_CXX_COMPILER_ID}")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
