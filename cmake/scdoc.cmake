# cmake -DSCDOC=<scdoc> -DINPUT=<page.scd> -DOUTPUT=<page> -P scdoc.cmake
# Writes the roff page; a page scdoc refuses fails the build and leaves no output.
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${SCDOC}
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}.tmp
  ERROR_VARIABLE errors
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${INPUT} (${result}):\n${errors}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
