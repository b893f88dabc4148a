# vqconvert: the companion converter, on the shared modules and the readers
# library (readers/). Included from the top-level CMakeLists.txt, so that the
# tool lands beside vqstat in the build folder.
find_package(CLI11 CONFIG REQUIRED)

# Everything but the entry point, for the tests. Its headers are included as
# "vqconvert/convert.h".
vq_tool_library(vqconvertcore
  ${CMAKE_CURRENT_LIST_DIR}/commandline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quantize.cpp
  LINKS vqreaders CLI11::CLI11 vq_version)

vq_tool_program(vqconvert vqconvertcore ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
