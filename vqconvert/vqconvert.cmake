# vqconvert: the companion converter, on the shared modules. Included from the
# top-level CMakeLists.txt, so that the tool lands beside vqstat in the build
# folder.
find_package(CLI11 CONFIG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)

file(GLOB VQ_CONVERT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER VQ_CONVERT_SOURCES EXCLUDE REGEX ".*/main\\.cpp$")
add_library(vqconvertcore STATIC ${VQ_CONVERT_SOURCES})
target_include_directories(vqconvertcore PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(vqconvertcore PUBLIC vqmodules CLI11::CLI11 ZLIB::ZLIB PNG::PNG)

add_executable(vqconvert ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(vqconvert PRIVATE vqconvertcore)
# Runtime packages of the converter in the Debian package.
list(APPEND VQ_DEB_DEPENDS zlib1g libpng16-16)
