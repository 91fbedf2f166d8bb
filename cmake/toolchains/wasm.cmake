# WebAssembly with Debian's emscripten (packages/web.txt): the library, the
# matching component and the JavaScript module (web/), and their tests run
# under node. Used by the `wasm` preset:
#   cmake --preset wasm && cmake --build --preset wasm
#
# Emscripten's platform file calls the processor x86 unless told otherwise,
# which would pull in the x86-only flags of the native builds.
set(EMSCRIPTEN_SYSTEM_PROCESSOR wasm32)
# Test programs run under node. emscripten 3.1.6's loader fetches the .wasm
# when node has fetch (node 18 and up), which fails on a file name.
find_program(VEMO_NODE NAMES node nodejs REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${VEMO_NODE};--no-experimental-fetch")
find_file(VEMO_EMSCRIPTEN_PLATFORM Emscripten.cmake
          PATHS /usr/share/emscripten/cmake/Modules/Platform
                "$ENV{EMSDK}/upstream/emscripten/cmake/Modules/Platform"
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT VEMO_EMSCRIPTEN_PLATFORM)
  message(FATAL_ERROR "emscripten's Emscripten.cmake not found: install emscripten "
                      "(packages/web.txt)")
endif()
include(${VEMO_EMSCRIPTEN_PLATFORM})
# emcc's JavaScript optimizer needs Debian's acorn (node-acorn), which a
# node other than Debian's own does not look for.
if(EXISTS /usr/share/nodejs/acorn)
  set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
