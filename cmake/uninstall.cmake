# `make uninstall` (and the target `uninstall`): removes every file that the install of the
# component "veska" wrote, as its manifest lists them, below the same DESTDIR as the install (the
# manifest holds the paths without it); then the folders that the install made (the list beside
# the manifest, install_dirs_veska.txt), the deepest first, each only when it is left empty, and
# the documentation's folder when it is left empty. A folder that was there before stays.
#
#   cmake -DMANIFEST=<build>/install_manifest_veska.txt -P cmake/uninstall.cmake
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nichts zu entfernen: ${MANIFEST} fehlt (VESKA wurde von hier aus nicht installiert).")
endif()

function(veska_remove_if_empty dir)
  if(IS_DIRECTORY "${dir}" AND NOT IS_SYMLINK "${dir}")
    file(GLOB left LIST_DIRECTORIES true "${dir}/*" "${dir}/.*")
    if(NOT left)
      message(STATUS "Entfernt: ${dir}/")
      file(REMOVE_RECURSE "${dir}")
    endif()
  endif()
endfunction()

file(STRINGS "${MANIFEST}" files)
foreach(file ${files})
  set(file "$ENV{DESTDIR}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Entfernt: ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  get_filename_component(name "${dir}" NAME)
  if(name STREQUAL "veska")
    veska_remove_if_empty("${dir}")
  endif()
endforeach()

get_filename_component(build "${MANIFEST}" DIRECTORY)
set(made_file "${build}/install_dirs_veska.txt")
if(EXISTS "${made_file}")
  file(STRINGS "${made_file}" made)
  # Deepest first: a folder's own folders go before it.
  list(SORT made COMPARE STRING ORDER DESCENDING)
  foreach(dir ${made})
    veska_remove_if_empty("$ENV{DESTDIR}${dir}")
  endforeach()
  file(REMOVE "${made_file}")
endif()
