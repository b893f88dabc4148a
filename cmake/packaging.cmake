# The Debian package: cpack -G DEB in the build folder makes one package,
# vqstat_<version>_<arch>.deb, with everything the install rules install under
# /usr (configure with -DCMAKE_INSTALL_PREFIX=/usr for Debian's multiarch
# library folder).
#
# VQ_DEB_DEPENDS lists the runtime packages of the installed programs and
# library; append to it where a link dependency is added (libgomp1 for OpenMP,
# libhwy1 for Highway). CI checks that every shared library the tools need
# comes from a listed package.

list(APPEND VQ_DEB_DEPENDS libc6 libgcc-s1 libstdc++6)
list(REMOVE_DUPLICATES VQ_DEB_DEPENDS)
list(JOIN VQ_DEB_DEPENDS ", " vq_deb_depends)

set(VQ_DEB_MAINTAINER "vqstat developers <vqstat@example.org>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME vqstat)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "statistics of vector quantization: training sets against codebooks or partitionings")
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
include(CPack)
