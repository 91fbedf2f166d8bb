# vemo_man_page(NAME SECTION SOURCE)
# Builds the manual page NAME(SECTION) from the scdoc file SOURCE (whose
# @PROJECT_VERSION@ becomes the project's version) into
# <build>/man/NAME.SECTION with the rest of the build (target NAME_man_page),
# and installs it under <mandir>/manSECTION. scdoc is a small program (Debian: scdoc); configure
# with -DVEMO_MAN_PAGES=OFF to build without the pages.
option(VEMO_MAN_PAGES "Build and install the manual pages (needs scdoc)" ON)
find_program(VEMO_SCDOC scdoc)

function(vemo_man_page name section source)
  if(NOT VEMO_MAN_PAGES)
    return()
  endif()
  if(NOT VEMO_SCDOC)
    message(FATAL_ERROR "The manual page ${name}(${section}) needs scdoc (Debian: scdoc; "
                        "./run.sh deps installs it). Configure with -DVEMO_MAN_PAGES=OFF to "
                        "build without it.")
  endif()
  set(scd ${PROJECT_BINARY_DIR}/man/${name}.${section}.scd)
  set(page ${PROJECT_BINARY_DIR}/man/${name}.${section})
  configure_file(${source} ${scd} @ONLY)
  add_custom_command(OUTPUT ${page}
                     COMMAND ${VEMO_SCDOC} < ${scd} > ${page}
                     DEPENDS ${scd}
                     COMMENT "Writing the manual page ${name}(${section})")
  add_custom_target(${name}_man_page ALL DEPENDS ${page})
  if(VEMO_INSTALL)
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endif()
endfunction()
