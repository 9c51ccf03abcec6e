# Writes a README as it is installed beside the programs: for the installed commands, not for
# a build. The lines from "<!-- not installed -->" to "<!-- end not installed -->" (how to
# build, test and package, the developers' part) and the "<!-- runs as a test ... -->" lines
# are left out, "build/bin/" goes from every
# command, and "examples/" becomes EXAMPLES, where the examples are installed.
# Called with INPUT, OUTPUT and EXAMPLES set (cmake -P).
cmake_minimum_required(VERSION 3.20)
set(begin_marker "<!-- not installed -->\n")
set(end_marker "<!-- end not installed -->\n")
file(READ "${INPUT}" rest)
set(text "")
while(TRUE)
  string(FIND "${rest}" "${begin_marker}" begin)
  if(begin EQUAL -1)
    string(APPEND text "${rest}")
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${begin} kept)
  string(APPEND text "${kept}")
  string(LENGTH "${begin_marker}" marker_length)
  math(EXPR after "${begin} + ${marker_length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  string(FIND "${rest}" "${end_marker}" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${INPUT}: a \"<!-- not installed -->\" part is not ended")
  endif()
  string(LENGTH "${end_marker}" marker_length)
  math(EXPR after "${end} + ${marker_length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
endwhile()
string(FIND "${text}" "<!-- end not installed -->" stray)
if(NOT stray EQUAL -1)
  message(FATAL_ERROR "${INPUT}: \"<!-- end not installed -->\" without its beginning")
endif()
# The marks of the blocks that the test of the README's examples runs.
string(REGEX REPLACE "<!-- runs as a test[^\n]*-->\n" "" text "${text}")
string(REPLACE "build/bin/" "" text "${text}")
string(REPLACE "examples/" "${EXAMPLES}" text "${text}")
# The parts left out leave no run of blank lines behind.
string(REGEX REPLACE "\n\n\n+" "\n\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
