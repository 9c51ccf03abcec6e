# Installs the build into a scratch prefix and compares what is there with the fixed list of
# files that belong there: nothing missing, nothing more (no test program, no source file).
# The installed READMEs speak of the installed commands. Called by ctest with BUILD_DIR, PREFIX,
# SOURCE_DIR, PROGRAMS, MAN_PAGES, BINDIR, MANDIR, DATADIR, DOCDIR and CHANGELOG set.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${result}):\n${errors}")
endif()

set(expected)
foreach(program IN LISTS PROGRAMS)
  list(APPEND expected
    ${BINDIR}/${program}
    ${DATADIR}/bash-completion/completions/${program})
endforeach()
foreach(page IN LISTS MAN_PAGES)
  list(APPEND expected ${MANDIR}/${page})
endforeach()
list(APPEND expected
  ${DOCDIR}/README.md
  ${DOCDIR}/70-radio-programming-cable.rules
  ${DOCDIR}/copyright
  ${DOCDIR}/LICENSE
  ${DOCDIR}/${CHANGELOG}
  ${DOCDIR}/examples/README.md)
file(GLOB examples RELATIVE "${SOURCE_DIR}/examples"
  "${SOURCE_DIR}/examples/*.pers" "${SOURCE_DIR}/examples/*.toml")
foreach(example IN LISTS examples)
  list(APPEND expected ${DOCDIR}/examples/${example})
endforeach()
if(NOT examples)
  message(FATAL_ERROR "no example personality found in ${SOURCE_DIR}/examples")
endif()

file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT expected)
list(SORT found)
set(missing ${expected})
list(REMOVE_ITEM missing ${found})
set(extra ${found})
list(REMOVE_ITEM extra ${expected})
if(missing OR extra)
  string(REPLACE ";" "\n  " missing "${missing}")
  string(REPLACE ";" "\n  " extra "${extra}")
  message(FATAL_ERROR "the install into ${PREFIX} is not as expected\n"
    "missing:\n  ${missing}\nnot expected:\n  ${extra}")
endif()

# The programs are installed executable.
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND test -x "${PREFIX}/${BINDIR}/${program}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PREFIX}/${BINDIR}/${program} is not executable")
  endif()
endforeach()

# The READMEs: for the installed commands, with the examples where they are, and nothing of
# the build.
foreach(readme README.md examples/README.md)
  file(READ "${PREFIX}/${DOCDIR}/${readme}" text)
  foreach(word "build/bin" "scripts/" "make_example_personalities" "cmake" "<!--" "ctest")
    string(FIND "${text}" "${word}" at)
    if(NOT at EQUAL -1)
      string(SUBSTRING "${text}" ${at} 80 context)
      message(FATAL_ERROR "the installed ${readme} speaks of the build (\"${word}\"): ${context}")
    endif()
  endforeach()
  string(FIND "${text}" "cp ${PREFIX}/${DOCDIR}/examples/" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed ${readme} does not copy the examples from where they are")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
