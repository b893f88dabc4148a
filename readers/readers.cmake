# vqreaders: the file formats and streams of the companion tools (vqconvert,
# vqeval): text tables, .npy, the ANN formats, images, labels and the system's
# own files read into sets of vectors, and written back out; the failure path
# and progress line they share. Included from the top-level CMakeLists.txt.
# Its headers are included as "readers/vectorset.h".
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)

vq_tool_library(vqreaders
  ${CMAKE_CURRENT_LIST_DIR}/blocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/failure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memorybudget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress.cpp
  ${CMAKE_CURRENT_LIST_DIR}/values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorbuilder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vectorstore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/annformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/formats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/labels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/labelvalues.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/nativeformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/npyformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/pngformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/pnmformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/formats/tableformat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/inputstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/outputstream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/streams/zstream.cpp
  LINKS vqmodules ZLIB::ZLIB PNG::PNG)
# Runtime packages of the readers in the Debian package.
list(APPEND VQ_DEB_DEPENDS zlib1g libpng16-16)
