# Renders every man page with man -l at 80 columns, with groff's warnings on, and fails on any
# word on standard error or a nonzero exit. Called by ctest with MAN and PAGES (a list) set.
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
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "man pages with warnings:${failures}")
endif()
