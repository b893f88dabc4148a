# The targets of the tools, each made of a static library and a program:
#   vq_tool_library(<target> <source>... [LINKS <library>...])
#     everything of a tool but its entry point, for its tests (or a library
#     the tools share): static, its headers included from the source root
#     ("vqeval/results.h"), linking the LINKS libraries PUBLIC.
#   vq_tool_program(<target> <library> <source>...)
#     the tool's program: its entry point on its library, with libhwy loaded
#     without its timer calibration (vqlibhwystart).
#   vq_sleeping_waits(<target>)
#     a program whose threads sleep while they wait between parallel steps,
#     unless the environment says how (vqstat/threadwaits.cpp). GCC's OpenMP
#     runtime reads that setting as it is set up; in a static build it is
#     taken in from its archive, so it is set up among the program's own
#     constructors, after the one that gives the setting (a shared runtime is
#     set up before any of them: the program then starts itself again).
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

function(vq_sleeping_waits target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/vqstat/threadwaits.cpp)
  # With the shared modules the runtime is theirs, shared; one runtime a process.
  if(VQ_LIBGOMP_ARCHIVE AND NOT BUILD_SHARED_LIBS)
    # After the modules, which call the runtime; the shared runtime the
    # modules name then has nothing left to give and is not linked.
    target_link_libraries(${target} PRIVATE vqmodules ${VQ_LIBGOMP_ARCHIVE})
    target_link_options(${target} PRIVATE LINKER:--as-needed)
    target_compile_definitions(${target} PRIVATE VQ_OPENMP_IN_PROGRAM=1)
  endif()
endfunction()
