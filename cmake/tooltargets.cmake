# The targets of the tools, each made of a static library and a program:
#   vq_tool_library(<target> <source>... [LINKS <library>...])
#     everything of a tool but its entry point, for its tests (or a library
#     the tools share): static, its headers included from the source root
#     ("vqeval/results.h"), linking the LINKS libraries PUBLIC.
#   vq_tool_program(<target> <library> <source>...)
#     the tool's program: its entry point on its library, with libhwy loaded
#     without its timer calibration (vqlibhwystart).
# Both are project targets (vq_project_target).

function(vq_tool_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LINKS")
  add_library(${target} STATIC ${arg_UNPARSED_ARGUMENTS})
  vq_project_target(${target})
  target_compile_features(${target} PUBLIC cxx_std_20)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${arg_LINKS})
endfunction()

function(vq_tool_program target library)
  add_executable(${target} ${ARGN})
  vq_project_target(${target})
  target_link_libraries(${target} PRIVATE ${library} vqlibhwystart)
endfunction()
