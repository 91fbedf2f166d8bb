# vemo_public_library(TARGET SOURCES src... HEADER file STATIC_DEFINE name
#                     VERSION_SCRIPT file)
# A library for embedders (vemo, vemo_match), shared or static as VEMO_SHARED
# says, with the alias vemo::TARGET, the public include folder (in the build
# and installed), the threads library, the project's version and ABI version
# and its public header. Static, it hands its users STATIC_DEFINE (no DLL
# import marks) and what C programs need to link C++ objects. Shared, with
# GNU or Clang on ELF systems, it links with --no-undefined and exports only
# what VERSION_SCRIPT lists; on Windows it is named TARGET.dll.
function(vemo_public_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HEADER;STATIC_DEFINE;VERSION_SCRIPT" "SOURCES")
  if(VEMO_SHARED)
    add_library(${target} SHARED ${arg_SOURCES})
  else()
    add_library(${target} STATIC ${arg_SOURCES})
    target_compile_definitions(${target} PUBLIC ${arg_STATIC_DEFINE})
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
      target_link_libraries(${target} INTERFACE stdc++ m)
    endif()
  endif()
  add_library(vemo::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_link_libraries(${target} PUBLIC Threads::Threads)
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    PUBLIC_HEADER ${arg_HEADER})
  if(VEMO_SHARED AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
    vemo_link_no_undefined(${target})
    target_link_options(${target} PRIVATE -Wl,--version-script=${arg_VERSION_SCRIPT})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${arg_VERSION_SCRIPT})
  endif()
  if(WIN32 AND VEMO_SHARED)
    set_target_properties(${target} PROPERTIES PREFIX "")
  endif()
endfunction()
