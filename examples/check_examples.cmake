# Compares each file that the example generator has written into a scratch folder (the test
# examples_generate) with the committed one, then removes the folder. Called by ctest with
# EXAMPLES_DIR and SCRATCH_DIR set.
foreach(name uhf16.pers vhf128.pers vhf4.pers)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
    "${SCRATCH_DIR}/${name}" "${EXAMPLES_DIR}/${name}" RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "examples/${name} differs from what make_example_personalities writes; "
      "regenerate it with: build/examples/make_example_personalities examples")
  endif()
endforeach()
file(REMOVE_RECURSE "${SCRATCH_DIR}")
