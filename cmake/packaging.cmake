# The Debian package: cpack -G DEB in the build folder makes one package,
# vqstat_<version>_<arch>.deb, with everything the install rules install under
# /usr (configure with -DCMAKE_INSTALL_PREFIX=/usr for Debian's multiarch
# library folder). The version is the project's.
#
# VQ_DEB_DEPENDS lists the runtime packages of the installed programs and
# library; append to it where a link dependency is added (libgomp1 for OpenMP,
# libhwy1 for Highway). CI checks that every shared library the tools need
# comes from a listed package, and runs lintian on the package.
# VQ_DEB_RECOMMENDS: packages without which a part does not work
# (bash-completion loads the completions; python3-numpy for the Python package).
#
# share/doc/vqstat holds, as Debian policy asks, the copyright file and the
# changelog (gzipped, from cmake/debian/), whose first entry must be the
# project's version.

list(APPEND VQ_DEB_DEPENDS libc6 libgcc-s1 libstdc++6)
list(REMOVE_DUPLICATES VQ_DEB_DEPENDS)
list(JOIN VQ_DEB_DEPENDS ", " vq_deb_depends)
list(APPEND VQ_DEB_RECOMMENDS bash-completion)
list(REMOVE_DUPLICATES VQ_DEB_RECOMMENDS)
list(JOIN VQ_DEB_RECOMMENDS ", " vq_deb_recommends)

set(VQ_DEB_MAINTAINER "vqstat developers <vqstat@example.org>" CACHE STRING
  "Maintainer field of the Debian package")

set(vq_changelog ${CMAKE_CURRENT_LIST_DIR}/debian/changelog)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${vq_changelog})
file(STRINGS ${vq_changelog} vq_changelog_head LIMIT_COUNT 1)
if(NOT vq_changelog_head MATCHES "^vqstat \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog begins with '${vq_changelog_head}': its first "
                      "entry must be for version ${PROJECT_VERSION}, the project's")
endif()
execute_process(COMMAND gzip -9nc ${vq_changelog}
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/changelog.gz RESULT_VARIABLE vq_gzip_result)
if(NOT vq_gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${vq_changelog} (${vq_gzip_result})")
endif()
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME vqstat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "vector quantization statistics: training sets against codebooks")
set(CPACK_PACKAGE_DESCRIPTION [[
vqstat compares a training set of integer vectors with frequencies against
a codebook or a partitioning and prints MSE, MAE, equal vectors, a table of
partitions with their dissimilarities, a two-way error, and SC, Jaccard and
Dice figures for binary data.
The package also holds the modules vqstat is built on, as a C++ library with
headers, a CMake package and a pkg-config file.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VQ_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${vq_deb_depends}")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "${vq_deb_recommends}")
# With VQ_MPI a second package, vqstat-mpi: the program over MPI ranks and its
# man page (install component mpi), with a copyright and changelog of its
# own; vqstat's package (the default component) then holds everything else and
# still does not depend on MPI.
if(VQ_MPI)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vqstat-mpi COMPONENT mpi)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME vqstat)
  set(CPACK_DEBIAN_MPI_PACKAGE_NAME vqstat-mpi)
  set(CPACK_DEBIAN_MPI_PACKAGE_SECTION science)
  # What vqstat-mpi loads (the install check compares), and mpirun.
  set(CPACK_DEBIAN_MPI_PACKAGE_DEPENDS
      "libgomp1, libhwy1, libc6, libgcc-s1, libstdc++6, libopenmpi3, openmpi-bin")
  set(CPACK_DEBIAN_UNSPECIFIED_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_DEBIAN_MPI_DESCRIPTION [[
vqstat-mpi runs vqstat's comparison of a training set with a codebook or a
partitioning on the ranks of an Open MPI job, on one machine or a cluster,
each rank reading and computing its share of the training set, and prints the
report vqstat prints, to the byte.]])
endif()
include(CPack)
