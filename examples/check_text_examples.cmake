# The text forms are the examples' sources: perstool import must build each committed .pers
# from its .toml byte for byte, and perstool export must give the .toml back unchanged (the
# golden text, checked by hand against the report). Called by ctest with PERSTOOL,
# EXAMPLES_DIR and SCRATCH_DIR set, and EMULATOR (its words joined by "|") in a cross build.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${SCRATCH_DIR}")
file(MAKE_DIRECTORY "${SCRATCH_DIR}")
foreach(name uhf16 vhf128 vhf4)
  execute_process(COMMAND ${emulator} "${PERSTOOL}" import "${EXAMPLES_DIR}/${name}.toml"
    "${SCRATCH_DIR}/${name}.pers" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "perstool import examples/${name}.toml failed: ${result}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    "${SCRATCH_DIR}/${name}.pers" "${EXAMPLES_DIR}/${name}.pers" RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "examples/${name}.pers is not what perstool import builds from "
      "examples/${name}.toml; rebuild it with: build/bin/perstool import examples/${name}.toml "
      "examples/${name}.pers")
  endif()
  execute_process(COMMAND ${emulator} "${PERSTOOL}" export "${EXAMPLES_DIR}/${name}.pers"
    "${SCRATCH_DIR}/${name}.toml" RESULT_VARIABLE result)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    "${SCRATCH_DIR}/${name}.toml" "${EXAMPLES_DIR}/${name}.toml" RESULT_VARIABLE differ)
  if(NOT result EQUAL 0 OR NOT differ EQUAL 0)
    message(FATAL_ERROR "perstool export examples/${name}.pers does not give examples/${name}.toml")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH_DIR}")
