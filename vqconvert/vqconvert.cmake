# vqconvert: the companion converter, on the shared modules and the readers
# library (readers/). Included from the top-level CMakeLists.txt, so that the
# tool lands beside vqstat in the build folder.
find_package(CLI11 CONFIG REQUIRED)

# Everything but the entry point, for the tests. Its headers are included as
# "vqconvert/convert.h".
add_library(vqconvertcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/commandline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quantize.cpp)
vq_project_target(vqconvertcore)
target_compile_features(vqconvertcore PUBLIC cxx_std_20)
target_include_directories(vqconvertcore PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vqconvertcore PUBLIC vqreaders CLI11::CLI11 vq_version)

add_executable(vqconvert ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
vq_project_target(vqconvert)
target_link_libraries(vqconvert PRIVATE vqconvertcore vqlibhwystart)
