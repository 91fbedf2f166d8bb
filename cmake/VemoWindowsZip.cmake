# The Windows zip of a mingw-w64 build (the windows-x86 and windows-x64
# presets): `cpack` in the build folder writes
# vemo-<version>-windows-<x86|x64>.zip with the DLL, its import library,
# vemo.def, vemo.h, the licence and a short README, in one top folder of
# that name. Only these files: the rest of the install rules (the matching
# component, the CMake and pkg-config files) stay out of it.
if(NOT (WIN32 AND VEMO_SHARED))
  return()
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(VEMO_ZIP_ARCH x64)
else()
  set(VEMO_ZIP_ARCH x86)
endif()
set(VEMO_ZIP_NAME vemo-${PROJECT_VERSION}-windows-${VEMO_ZIP_ARCH})
configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-zip-README.txt.in
               ${PROJECT_BINARY_DIR}/windows-zip/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/windows-zip/LICENSE.txt
               COPYONLY)
install(TARGETS vemo
        RUNTIME DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL
        ARCHIVE DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL
        PUBLIC_HEADER DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/src/vemo.def ${PROJECT_BINARY_DIR}/windows-zip/README.txt
              ${PROJECT_BINARY_DIR}/windows-zip/LICENSE.txt
        DESTINATION . COMPONENT windows_zip EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME vemo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME ${VEMO_ZIP_NAME})
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL windows_zip)
set(CPACK_ARCHIVE_WINDOWS_ZIP_FILE_NAME ${VEMO_ZIP_NAME})
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# The DLL without its symbol tables and debugging sections (658 KB instead
# of 1 MB); the code is the same.
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
