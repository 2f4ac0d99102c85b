# Read by cpack for each package it builds: the Debian package's Depends, from the shared libraries the built
# binaries link, as dpkg-shlibdeps names their packages.
if(CPACK_GENERATOR STREQUAL "DEB")
  include(${CPACK_FERROX_BINARIES_LIST}) # FERROX_PACKAGE_BINARIES, written at configure time
  foreach(binary IN LISTS FERROX_PACKAGE_BINARIES)
    if(NOT EXISTS ${binary})
      message(FATAL_ERROR "${binary} is not built: build the project before running cpack")
    endif()
  endforeach()
  # dpkg-shlibdeps works in a source tree: it wants debian/control there, even an empty one.
  file(REMOVE_RECURSE ${CPACK_FERROX_SCRATCH})
  file(MAKE_DIRECTORY ${CPACK_FERROX_SCRATCH}/debian)
  file(TOUCH ${CPACK_FERROX_SCRATCH}/debian/control)
  execute_process(COMMAND dpkg-shlibdeps -O ${FERROX_PACKAGE_BINARIES}
                  WORKING_DIRECTORY ${CPACK_FERROX_SCRATCH}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT result EQUAL 0 OR NOT output MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps (Debian package dpkg-dev) failed: ${errors}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
endif()
