# `make uninstall` (and the target `uninstall`): removes every file that the install of the
# component "veska" wrote, as its manifest lists them, below the same DESTDIR as the install (the
# manifest holds the paths without it), and the folder of the documentation when it is left empty.
#
#   cmake -DMANIFEST=<build>/install_manifest_veska.txt -P cmake/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nichts zu entfernen: ${MANIFEST} fehlt (VESKA wurde von hier aus nicht installiert).")
endif()
file(STRINGS "${MANIFEST}" files)
foreach(file ${files})
  set(file "$ENV{DESTDIR}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Entfernt: ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(name "${dir}" NAME)
  if(name STREQUAL "veska" AND IS_DIRECTORY "${dir}")
    file(GLOB left "${dir}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${dir}")
    endif()
  endif()
endforeach()
