# Bash completions: completion/<tool>.bash is installed as <dir>/<tool>, where
# bash-completion loads it on the first completion of <tool>. The folder is
# VQ_BASH_COMPLETION_DIR when given; otherwise bash-completion's own
# completionsdir (its pkg-config file) when that lies under the install prefix,
# else share/bash-completion/completions. Every completion installed is listed
# in the global property VQ_COMPLETIONS (for the tests).

set(VQ_BASH_COMPLETION_DIR "" CACHE STRING
  "Folder for bash completions (relative: under the install prefix)")
set(vq_completion_dir "${VQ_BASH_COMPLETION_DIR}")
if(vq_completion_dir STREQUAL "")
  set(vq_completion_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    execute_process(
      COMMAND ${PKG_CONFIG_EXECUTABLE} --define-variable=prefix=${CMAKE_INSTALL_PREFIX}
              --variable=completionsdir bash-completion
      OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE result ERROR_QUIET)
    if(result EQUAL 0 AND NOT found STREQUAL "")
      # Relative to the prefix, so that cmake --install --prefix moves it along.
      string(FIND "${found}/" "${CMAKE_INSTALL_PREFIX}/" at)
      if(at EQUAL 0)
        file(RELATIVE_PATH vq_completion_dir ${CMAKE_INSTALL_PREFIX} ${found})
      else()
        message(STATUS "bash-completion's folder ${found} lies outside the prefix; "
                       "completions go to ${vq_completion_dir} (set VQ_BASH_COMPLETION_DIR to choose)")
      endif()
    endif()
  endif()
endif()
set(VQ_COMPLETION_DIR ${vq_completion_dir})

function(vq_add_completion tool)
  set(source ${PROJECT_SOURCE_DIR}/completion/${tool}.bash)
  if(NOT EXISTS ${source})
    message(STATUS "${tool}: no bash completion completion/${tool}.bash")
    return()
  endif()
  install(FILES ${source} DESTINATION ${VQ_COMPLETION_DIR} RENAME ${tool})
  set_property(GLOBAL APPEND PROPERTY VQ_COMPLETIONS ${tool})
endfunction()
