# The hardening that Debian builds its packages with, taken from dpkg-buildflags with every
# feature on (bindnow and PIE included): stack protector, _FORTIFY_SOURCE, read-only relocations
# bound at start. Only the hardening flags are taken; optimisation and debug information stay the
# build type's. Off in the sanitizer build, whose own checks cover what these catch; off too
# where dpkg-buildflags is missing (scripts/install-deps.sh installs it with dpkg-dev).
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS OR VESKA_SANITIZE)
  return()
endif()

function(veska_buildflags variable out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${variable}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|Wdate-time)$")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

veska_buildflags(CPPFLAGS cppflags)
veska_buildflags(CXXFLAGS cxxflags)
veska_buildflags(LDFLAGS ldflags)
add_compile_options(${cppflags} ${cxxflags})
add_link_options(${ldflags})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
