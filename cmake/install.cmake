# Install rules, with GNUInstallDirs:
#   bin/                              the tools (vq_install_tool below)
#   lib/                              libvqmodules.a, or libvqmodules.so with
#                                     -DBUILD_SHARED_LIBS=ON
#   include/vqstat/{cb,file,interfc,memctrl}/*.h
#                                     the modules' headers; they include each
#                                     other as "cb/codebook.h", so consumers
#                                     get include/vqstat as include directory
#   lib/cmake/vqstat/                 find_package(vqstat CONFIG): target
#                                     vqstat::modules
#   lib/pkgconfig/vqstat.pc           pkg-config --cflags --libs vqstat
#   share/man/man1/                   man pages built from doc/<tool>.1.scd
#   share/bash-completion/completions bash completions from completion/<tool>.bash
#   share/doc/vqstat/                 README.md and the example files
#
# Link dependencies of the modules (a library that vqmodules links) must reach
# consumers too. Append to these lists where the dependency is added:
#   VQ_PACKAGE_DEPENDENCIES        one entry per find_dependency() call of the
#                                  installed package config, holding its
#                                  arguments, e.g. "OpenMP COMPONENTS CXX" or "hwy"
#   VQ_PKGCONFIG_REQUIRES_PRIVATE  pkg-config modules for static linking, e.g. libhwy
#   VQ_PKGCONFIG_LIBS_PRIVATE      link flags for static linking, e.g. -fopenmp
#   VQ_DEB_DEPENDS                 Debian runtime packages (cmake/packaging.cmake)

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_CURRENT_LIST_DIR}/manpages.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/completion.cmake)

set(VQ_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vqstat)

# A tool: the program to bin/, its man page and its bash completion when their
# sources exist (doc/<tool>.1.scd, completion/<tool>.bash), all in the install
# component given (default: the default one, Unspecified; cmake/packaging.cmake
# makes a Debian package of each).
function(vq_install_tool tool)
  set(component Unspecified)
  if(ARGC GREATER 1)
    set(component ${ARGV1})
  endif()
  install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  if(BUILD_SHARED_LIBS)
    # Finds the installed library from bin/ wherever the tree is copied.
    file(RELATIVE_PATH to_lib /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
  endif()
  vq_add_manpage(${tool} 1 ${component})
  vq_add_completion(${tool})
endfunction()

# The tools, one line each.
vq_install_tool(vqstat)
vq_install_tool(vqconvert)
vq_install_tool(vqeval)
if(VQ_MPI)
  # Its own component and Debian package, so that vqstat does not depend on MPI.
  vq_install_tool(vqstat-mpi mpi)
endif()

# The modules.
set_target_properties(vqmodules PROPERTIES
  EXPORT_NAME modules
  VERSION ${PROJECT_VERSION}
  # Before 1.0 every minor version may change the interface.
  SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
install(TARGETS vqmodules EXPORT vqstatTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vqstat)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/modules/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vqstat
  FILES_MATCHING PATTERN "*.h")

# CMake package.
install(EXPORT vqstatTargets
  NAMESPACE vqstat::
  FILE vqstatTargets.cmake
  DESTINATION ${VQ_CMAKE_PACKAGE_DIR})
set(VQ_FIND_DEPENDENCY_CALLS "")
foreach(dependency IN LISTS VQ_PACKAGE_DEPENDENCIES)
  string(APPEND VQ_FIND_DEPENDENCY_CALLS "find_dependency(${dependency})\n")
endforeach()
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vqstatConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vqstatConfig.cmake
  INSTALL_DESTINATION ${VQ_CMAKE_PACKAGE_DIR})
# 0.x: only releases of the same minor version are interchangeable.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vqstatConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vqstatConfig.cmake
  ${PROJECT_BINARY_DIR}/vqstatConfigVersion.cmake
  DESTINATION ${VQ_CMAKE_PACKAGE_DIR})

# pkg-config file. Its prefix is found from its own place (pcfiledir), so an
# installed tree works wherever it is copied or unpacked.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(VQ_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" to_prefix "${to_prefix}")
  set(VQ_PC_PREFIX "\${pcfiledir}/${to_prefix}")
  set(VQ_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VQ_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/vqstat")
else()
  set(VQ_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/vqstat")
endif()
set(VQ_PC_PRIVATE "")
if(VQ_PKGCONFIG_REQUIRES_PRIVATE)
  list(JOIN VQ_PKGCONFIG_REQUIRES_PRIVATE ", " requires)
  string(APPEND VQ_PC_PRIVATE "Requires.private: ${requires}\n")
endif()
if(VQ_PKGCONFIG_LIBS_PRIVATE)
  list(JOIN VQ_PKGCONFIG_LIBS_PRIVATE " " libs)
  string(APPEND VQ_PC_PRIVATE "Libs.private: ${libs}\n")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/vqstat.pc.in ${PROJECT_BINARY_DIR}/vqstat.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vqstat.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Documentation and the example files the man page refers to.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/examples/image4x4.ts ${PROJECT_SOURCE_DIR}/examples/image4x4.cb
  ${PROJECT_SOURCE_DIR}/examples/image4x4.pa
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
