# What is installed (`make install`, and the Debian package that debian/ builds): the program,
# its man page, and in the documentation's folder the README and the German user guide, gzipped
# as a Debian system keeps them. The package adds its copyright and changelog itself (debhelper).

# The package's version is the project's, with the Debian revision behind it; debian/changelog
# names it, and a changelog that names another one stops the configuration.
file(STRINGS ${CMAKE_SOURCE_DIR}/debian/changelog veska_changelog_head LIMIT_COUNT 1)
string(REGEX MATCH "^veska \\(([^-)]+)-[^)]+\\)" veska_changelog_match "${veska_changelog_head}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "debian/changelog names version '${CMAKE_MATCH_1}', CMakeLists.txt ${PROJECT_VERSION}: "
                      "add a changelog entry for ${PROJECT_VERSION} (dch -v ${PROJECT_VERSION}-0veska1)")
endif()

function(veska_gzip source target)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${target}
                     COMMAND gzip -9 -n -c ${source} > ${CMAKE_BINARY_DIR}/${target}
                     DEPENDS ${source} VERBATIM)
endfunction()

# The man page names the version that project() states.
configure_file(veska.1.in ${CMAKE_BINARY_DIR}/veska.1 @ONLY)
veska_gzip(${CMAKE_BINARY_DIR}/veska.1 veska.1.gz)
veska_gzip(${CMAKE_SOURCE_DIR}/README.md README.md.gz)
veska_gzip(${CMAKE_SOURCE_DIR}/doc/ANLEITUNG.md ANLEITUNG.md.gz)
add_custom_target(veska_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/veska.1.gz ${CMAKE_BINARY_DIR}/README.md.gz
                                         ${CMAKE_BINARY_DIR}/ANLEITUNG.md.gz)

# First of the install: which of the folders it is about to make do not exist yet.
set(veska_bin_dir bin)
set(veska_man_dir share/man/man1)
set(veska_doc_dir share/doc/veska)
set(veska_install_dirs ${veska_bin_dir} ${veska_man_dir} ${veska_doc_dir})
install(CODE "set(VESKA_INSTALL_DIRS ${veska_install_dirs})
              set(MADE_DIRS_FILE \"${CMAKE_BINARY_DIR}/install_dirs_veska.txt\")" COMPONENT veska)
install(SCRIPT cmake/install_dirs.cmake COMPONENT veska)
install(TARGETS veska RUNTIME DESTINATION ${veska_bin_dir} COMPONENT veska)
# A stripped install (`cmake --install --strip`) also drops the compilers' notes (.comment,
# .note), as Debian's own packages do (there dh_strip does it).
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/veska\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT veska)
install(FILES ${CMAKE_BINARY_DIR}/veska.1.gz DESTINATION ${veska_man_dir} COMPONENT veska)
install(FILES ${CMAKE_BINARY_DIR}/README.md.gz ${CMAKE_BINARY_DIR}/ANLEITUNG.md.gz
        DESTINATION ${veska_doc_dir} COMPONENT veska)

# `cmake --build <dir> --target uninstall`: what `cmake --install <dir> --component veska` wrote.
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest_veska.txt
                                    -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake VERBATIM)
