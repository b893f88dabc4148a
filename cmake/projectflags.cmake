# How every target of the project is compiled, as usage requirements rather
# than directory-wide flags:
#   vq_warnings   INTERFACE: -Wall -Wextra -Wpedantic -Wshadow, and -Werror with
#                 VQ_WERROR
#   vq_sanitize   INTERFACE: AddressSanitizer and UndefinedBehaviorSanitizer,
#                 compiling and linking, with VQ_SANITIZE; empty otherwise
# vq_project_target(<target>...) gives each target both, PRIVATE, and C++20
# without compiler extensions. The two interface targets stay in the build
# tree: they reach the installed package nowhere, so a program built against
# an installed vqstat chooses its own warnings, sanitizers and standard (the
# installed headers compile as C++11 and later).
#
# The sanitizers are a requirement of each target like the warnings: neither
# runtime needs every object of a program instrumented, but every program and
# shared object that links instrumented code links the runtime itself, and
# each target does so through its own vq_sanitize.

add_library(vq_warnings INTERFACE)
target_compile_options(vq_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow)
if(VQ_WERROR)
  target_compile_options(vq_warnings INTERFACE -Werror)
endif()

add_library(vq_sanitize INTERFACE)
if(VQ_SANITIZE)
  target_compile_options(vq_sanitize INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(vq_sanitize INTERFACE -fsanitize=address,undefined)
endif()

function(vq_project_target)
  foreach(target IN LISTS ARGN)
    target_compile_features(${target} PRIVATE cxx_std_20)
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    # BUILD_INTERFACE: an installed static library names its PRIVATE links
    # too, and these two are not installed.
    target_link_libraries(${target} PRIVATE
      $<BUILD_INTERFACE:vq_warnings> $<BUILD_INTERFACE:vq_sanitize>)
  endforeach()
endfunction()

# vq_project_target for every target that the CMakeLists.txt of the folder dir
# defines (the tests' folder, whose targets are listed there).
function(vq_project_targets_of dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      vq_project_target(${target})
    endif()
  endforeach()
endfunction()
