# Runs the example generator into a scratch folder and compares each file it writes with the
# committed one. Called by ctest with GENERATOR, EXAMPLES_DIR and SCRATCH_DIR set, and EMULATOR
# (empty but for a cross build) to run the generator with.
file(REMOVE_RECURSE "${SCRATCH_DIR}")
file(MAKE_DIRECTORY "${SCRATCH_DIR}")
execute_process(COMMAND ${EMULATOR} "${GENERATOR}" "${SCRATCH_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the example generator failed: ${result}")
endif()
foreach(name uhf16.pers vhf128.pers vhf4.pers)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    "${SCRATCH_DIR}/${name}" "${EXAMPLES_DIR}/${name}" RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "examples/${name} differs from what make_example_personalities writes; "
      "regenerate it with: build/examples/make_example_personalities examples")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH_DIR}")
