# Turns one scdoc page into roff (OUTPUT) and, when GZIP is set, a compressed copy (OUTPUT.gz)
# for installing. The page's @VERSION@ becomes the project's version.
# Called at build time with SCDOC, GZIP, INPUT, OUTPUT and VERSION set.
cmake_minimum_required(VERSION 3.20)  # new policies: "@VERSION@" below is not expanded
file(READ "${INPUT}" text)
string(REPLACE "@VERSION@" "${VERSION}" text "${text}")
file(WRITE "${OUTPUT}.scd" "${text}")
execute_process(COMMAND "${SCDOC}"
  INPUT_FILE "${OUTPUT}.scd" OUTPUT_FILE "${OUTPUT}" ERROR_VARIABLE errors RESULT_VARIABLE result)
file(REMOVE "${OUTPUT}.scd")
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "scdoc cannot make ${INPUT}: ${errors}")
endif()
# No hyphenation: program and option names must not be broken across lines.
file(READ "${OUTPUT}" roff)
string(REGEX REPLACE "(\n\.TH [^\n]*\n)" "\\1.nh\n" roff "${roff}")
file(WRITE "${OUTPUT}" "${roff}")
if(GZIP)
  # -n: no name or time stamp inside, so the same page gives the same bytes.
  execute_process(COMMAND "${GZIP}" -9 -n -c "${OUTPUT}"
    OUTPUT_FILE "${OUTPUT}.gz" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip cannot compress ${OUTPUT}")
  endif()
endif()
