# vqstat-mpi: vqstat over the ranks of an MPI job (Open MPI), its training set
# in shares, one per rank. Included from the top-level CMakeLists.txt with
# VQ_MPI, so that the tool lands beside vqstat in the build folder. Only the
# files of transport/ include mpi.h; the program links MPI, the modules and
# vqstatcore never do, so the plain tool does not depend on MPI.
add_executable(vqstat-mpi
  ${CMAKE_CURRENT_LIST_DIR}/main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/packing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankduplicates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankmerges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankpartitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankrun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankstats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankshare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport/steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport/transport.cpp
  ${PROJECT_SOURCE_DIR}/vqstat/threadwaits.cpp)
vq_project_target(vqstat-mpi)
target_link_libraries(vqstat-mpi PRIVATE vqstatcore vqlibhwystart MPI::MPI_CXX)
