# vqconvert: the companion converter, on the shared modules. Included from the
# top-level CMakeLists.txt, so that the tool lands beside vqstat in the build
# folder.
find_package(CLI11 CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)

# Everything but the entry point, for the tests. Its headers are included as
# "vqconvert/convert.h".
add_library(vqconvertcore STATIC
  ${CMAKE_CURRENT_LIST_DIR}/formats/annformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commandline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/convert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/inputstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/labels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/nativeformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/npyformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/outputstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/pngformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/pnmformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quantize.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/tableformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorbuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorstore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/zstream.cpp)
vq_project_target(vqconvertcore)
target_compile_features(vqconvertcore PUBLIC cxx_std_20)
target_include_directories(vqconvertcore PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(vqconvertcore PUBLIC vqmodules CLI11::CLI11 ZLIB::ZLIB PNG::PNG vq_version)

add_executable(vqconvert ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
vq_project_target(vqconvert)
target_link_libraries(vqconvert PRIVATE vqconvertcore)
# Runtime packages of the converter in the Debian package.
list(APPEND VQ_DEB_DEPENDS zlib1g libpng16-16)
