# Man pages, generated at build time with scdoc from doc/<name>.<section>.scd
# into <build>/doc/<name>.<section> and, gzipped, installed to
# share/man/man<section>/<name>.<section>.gz;
# @PROJECT_VERSION@ in a source stands for the project's version.
# Without scdoc the pages are skipped with a message. Every page built is
# listed in the global property VQ_MANPAGES (for the tests).

find_program(VQ_SCDOC scdoc)
if(NOT VQ_SCDOC)
  message(STATUS "scdoc not found: the man pages are not built (Debian package scdoc)")
endif()

# vq_add_manpage(<name> <section> [<component>]): the page, installed in the
# component (default: the default component, Unspecified).
function(vq_add_manpage name section)
  set(component Unspecified)
  if(ARGC GREATER 2)
    set(component ${ARGV2})
  endif()
  set(source ${PROJECT_SOURCE_DIR}/doc/${name}.${section}.scd)
  if(NOT EXISTS ${source})
    message(STATUS "${name}: no man page source doc/${name}.${section}.scd")
    return()
  endif()
  if(NOT VQ_SCDOC)
    return()
  endif()
  set(page ${PROJECT_BINARY_DIR}/doc/${name}.${section})
  add_custom_command(OUTPUT ${page} ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DSCDOC=${VQ_SCDOC} -DINPUT=${source} -DOUTPUT=${page}
            -DVERSION=${PROJECT_VERSION}
            -P ${PROJECT_SOURCE_DIR}/cmake/scdoc.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/scdoc.cmake
    COMMENT "Man page ${name}(${section})"
    VERBATIM)
  add_custom_target(manpage-${name} ALL DEPENDS ${page})
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section}
          COMPONENT ${component})
  set_property(GLOBAL APPEND PROPERTY VQ_MANPAGES ${page})
endfunction()
