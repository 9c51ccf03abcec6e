# Renders every man page with man -l at 80 columns, with groff's warnings on, and fails on any
# word on standard error or a nonzero exit; every page must have its COPYRIGHT section (the
# authors and the licence), and a program's page (section 1) every section a user looks for.
# Called by ctest with MAN and PAGES (a list) set.
cmake_minimum_required(VERSION 3.20)
set(failures "")
foreach(page IN LISTS PAGES)
  if(NOT EXISTS "${page}")
    string(APPEND failures "\n${page}: not built")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8
      "${MAN}" -l --warnings "${page}"
    OUTPUT_FILE /dev/null ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT errors STREQUAL "")
    string(APPEND failures "\n${page}: exit ${result}\n${errors}")
  endif()
  file(READ "${page}" roff)
  # Every page says whose the programs are and under which licence.
  string(FIND "${roff}" "\n.SH COPYRIGHT\n" at)
  if(at EQUAL -1 OR NOT roff MATCHES "The radioprog authors" OR NOT roff MATCHES "MIT licence")
    string(APPEND failures "\n${page}: no COPYRIGHT section with the authors and the licence")
  endif()
  if(page MATCHES "\\.1$")
    foreach(section SYNOPSIS OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO")
      string(FIND "${roff}" "\n.SH ${section}\n" at)
      if(at EQUAL -1)
        string(APPEND failures "\n${page}: no ${section} section")
      endif()
    endforeach()
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "man pages with faults:${failures}")
endif()
