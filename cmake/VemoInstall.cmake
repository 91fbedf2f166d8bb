# Install rules: headers, libraries (shared with their SONAME links, or
# static), a CMake package (find_package(vemo) -> vemo::vemo and
# vemo::vemo_match) and a pkg-config file for each library (vemo, vemo_match).
include(CMakePackageConfigHelpers)

install(TARGETS vemo vemo_match EXPORT vemoTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The static libraries of a shared build (VEMO_INSTALL_STATIC), for
# `pkg-config --static`; the CMake package names the shared ones.
foreach(static vemo_static vemo_match_static)
  if(TARGET ${static})
    install(TARGETS ${static} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endforeach()

set(VEMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vemo)
install(EXPORT vemoTargets NAMESPACE vemo:: DESTINATION ${VEMO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vemoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vemoConfig.cmake INSTALL_DESTINATION ${VEMO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vemoConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vemoConfig.cmake ${PROJECT_BINARY_DIR}/vemoConfigVersion.cmake
  DESTINATION ${VEMO_CMAKE_DIR})

# pkg-config wants paths relative to its prefix when the install dirs are.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VEMO_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(VEMO_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VEMO_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VEMO_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The prefix is found from the file's own place, so the installed tree can be
# moved or installed with --prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VEMO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH VEMO_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" VEMO_PC_UP "${VEMO_PC_UP}")
  set(VEMO_PC_PREFIX "\${pcfiledir}/${VEMO_PC_UP}")
endif()
# A static library brings its users VEMO_STATIC and, for `pkg-config
# --static`, what it needs at link time: the C++ runtime, the math library
# and the threads library. The libraries are listed for a shared build too,
# since a static library may sit beside the shared one (Debian's
# libvemo-dev has both); `pkg-config --libs` without --static ignores them.
set(VEMO_PC_CFLAGS "")
set(VEMO_PC_LIBS_PRIVATE "")
if(NOT VEMO_SHARED)
  set(VEMO_PC_CFLAGS " -DVEMO_STATIC")
endif()
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE)
  set(VEMO_PC_LIBS_PRIVATE "-lstdc++ -lm")
endif()
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND VEMO_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
endif()
string(STRIP "${VEMO_PC_LIBS_PRIVATE}" VEMO_PC_LIBS_PRIVATE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/vemo.pc.in ${PROJECT_BINARY_DIR}/vemo.pc @ONLY)
set(VEMO_MATCH_PC_CFLAGS "")
if(NOT VEMO_SHARED)
  set(VEMO_MATCH_PC_CFLAGS " -DVEMO_MATCH_STATIC")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vemo_match.pc.in ${PROJECT_BINARY_DIR}/vemo_match.pc
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vemo.pc ${PROJECT_BINARY_DIR}/vemo_match.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
