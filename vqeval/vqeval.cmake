# vqeval: the figures of vqstat for scripts and notebooks, on the shared
# modules, the figures of the tool's computation and the readers library.
# Included from the top-level CMakeLists.txt, so that the tool lands beside
# vqstat in the build folder.
find_package(CLI11 CONFIG REQUIRED)
find_package(nlohmann_json 3 REQUIRED)

# Everything but the entry point, for the tests. Its headers are included as
# "vqeval/results.h".
vq_tool_library(vqevalcore
  ${CMAKE_CURRENT_LIST_DIR}/commandline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csvresults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evaluation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inputs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interrupt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jsonwriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progressbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/results.cpp
  ${CMAKE_CURRENT_LIST_DIR}/textresults.cpp
  ${CMAKE_CURRENT_LIST_DIR}/warnings.cpp
  LINKS vqreaders vqmodules vq_version CLI11::CLI11 nlohmann_json::nlohmann_json)

vq_tool_program(vqeval vqevalcore ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
# The program's threads wait as vqstat's do.
vq_sleeping_waits(vqeval)
