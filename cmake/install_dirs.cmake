# Run by the install of the component "veska" before it writes a file: notes in MADE_DIRS_FILE
# each folder of VESKA_INSTALL_DIRS (below the prefix) and above it that does not exist yet, as
# the install is about to make it, so that `make uninstall` removes only folders the install made.
# The paths are written without DESTDIR, as the manifest holds them; a second install keeps what
# the first noted.
set(made)
if(EXISTS "${MADE_DIRS_FILE}")
  file(STRINGS "${MADE_DIRS_FILE}" made)
endif()
foreach(dir ${VESKA_INSTALL_DIRS})
  set(path "${CMAKE_INSTALL_PREFIX}/${dir}")
  # Up to the root, which is never made (below a DESTDIR that does not exist yet, the install
  # makes the DESTDIR too: that is the stage's, not VESKA's).
  while(NOT IS_DIRECTORY "$ENV{DESTDIR}${path}" AND NOT path STREQUAL "/" AND NOT path STREQUAL "")
    list(APPEND made "${path}")
    get_filename_component(path "${path}" DIRECTORY)
  endwhile()
endforeach()
if(made)
  list(REMOVE_DUPLICATES made)
  list(JOIN made "\n" text)
  file(WRITE "${MADE_DIRS_FILE}" "${text}\n")
endif()
