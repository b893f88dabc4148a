# cmake -DSCDOC=<scdoc> -DINPUT=<page.scd> -DOUTPUT=<page> -DVERSION=<version> -P scdoc.cmake
# Writes the roff page, @PROJECT_VERSION@ in the source replaced by the
# project's version, and <page>.gz, the page compressed as Debian installs man
# pages (gzip -9n: no name, no time stamp); a page scdoc refuses fails the
# build and leaves no output.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(READ ${INPUT} text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
file(WRITE ${OUTPUT}.scd "${text}")
execute_process(COMMAND ${SCDOC}
  INPUT_FILE ${OUTPUT}.scd
  OUTPUT_FILE ${OUTPUT}.tmp
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
file(REMOVE ${OUTPUT}.scd)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${INPUT} (${result}):\n${errors}")
endif()
execute_process(COMMAND gzip -9nc ${OUTPUT}.tmp OUTPUT_FILE ${OUTPUT}.gz.tmp RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp ${OUTPUT}.gz.tmp)
  message(FATAL_ERROR "gzip failed on ${OUTPUT} (${result})")
endif()
file(RENAME ${OUTPUT}.gz.tmp ${OUTPUT}.gz)
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
