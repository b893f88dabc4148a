# vqstat-mpi: vqstat over the ranks of an MPI job (Open MPI), its training set
# in shares, one per rank. Included from the top-level CMakeLists.txt with
# VQ_MPI, so that the tool lands beside vqstat in the build folder. Only the
# files of transport/ include mpi.h; the program and its tests link MPI, the
# modules and vqstatcore never do, so the plain tool does not depend on MPI.

# Everything but the entry point, for the tests (tests/mpi/, run under mpirun).
vq_tool_library(vqstatmpicore
  ${CMAKE_CURRENT_LIST_DIR}/packing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankduplicates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankmerges.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankpartitions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankrun.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankshare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rankstats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport/steps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transport/transport.cpp
  LINKS vqstatcore MPI::MPI_CXX)

vq_tool_program(vqstat-mpi vqstatmpicore ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
# The program's threads wait as vqstat's do.
vq_sleeping_waits(vqstat-mpi)
