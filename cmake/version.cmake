# The project's version, from project() above: the one version of every tool
# (vqstat's banner shows its major and minor numbers, the companion tools'
# --version the whole of it), of the Debian package, of the Python module
# (vqstat.__version__) and of the pip package (setup.py reads project()).
#
# vq_version: INTERFACE target whose include directory holds the generated
# header "vqversion.h" (VQ_VERSION, VQ_VERSION_MAJOR_MINOR).

set(VQ_VERSION_HEADER_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vqversion.h.in ${VQ_VERSION_HEADER_DIR}/vqversion.h @ONLY)
add_library(vq_version INTERFACE)
target_include_directories(vq_version INTERFACE $<BUILD_INTERFACE:${VQ_VERSION_HEADER_DIR}>)
