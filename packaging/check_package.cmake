# Makes the Debian package of the build into a scratch folder with cpack and looks inside: it
# recommends man-db, carries the copyright file and the changelog, and its README speaks of
# the installed commands and the examples where it puts them. Called by ctest with BUILD_DIR,
# SCRATCH, DPKG_DEB, DOCDIR (usr/share/doc/radioprog) and CHANGELOG set.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(COMMAND cpack --config "${BUILD_DIR}/CPackConfig.cmake" -B "${SCRATCH}" -G DEB
  OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result}):\n${output}\n${errors}")
endif()
file(GLOB debs "${SCRATCH}/radioprog_*.deb")
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "cpack made ${count} packages in ${SCRATCH}: ${debs}")
endif()

execute_process(COMMAND "${DPKG_DEB}" --field "${debs}" Recommends
  OUTPUT_VARIABLE recommends OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT recommends MATCHES "(^|, )man-db($|,| )")
  message(FATAL_ERROR "the package recommends \"${recommends}\", not man-db")
endif()

execute_process(COMMAND "${DPKG_DEB}" --extract "${debs}" "${SCRATCH}/root" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-deb cannot unpack ${debs}")
endif()
foreach(document copyright ${CHANGELOG} README.md examples/README.md)
  if(NOT EXISTS "${SCRATCH}/root/${DOCDIR}/${document}")
    message(FATAL_ERROR "the package has no /${DOCDIR}/${document}")
  endif()
endforeach()
file(READ "${SCRATCH}/root/${DOCDIR}/copyright" copyright)
foreach(notice "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    "Files: *\nCopyright: 2026-2027 The radioprog authors\nLicense: Expat\n"
    "License: BSD-3-clause" "License: Expat" "Niels Lohmann" "Yuji Hirose")
  string(FIND "${copyright}" "${notice}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the copyright file has no \"${notice}\"")
  endif()
endforeach()
file(READ "${SCRATCH}/root/${DOCDIR}/README.md" readme)
foreach(word "build/bin" "scripts/")
  string(FIND "${readme}" "${word}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the package's README speaks of the build (\"${word}\")")
  endif()
endforeach()
string(FIND "${readme}" "cp /${DOCDIR}/examples/vhf128.pers my.pers" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the package's README does not copy the examples from /${DOCDIR}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
