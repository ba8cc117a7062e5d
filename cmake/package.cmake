# What is installed, and packed into the Debian package: the component "veska" (the program, its
# man page and the README, gzipped as a Debian system keeps them), and for the package alone the
# component "debian" (copyright, changelog.Debian.gz, lintian's overrides).
set(VESKA_MAINTAINER "VESKA-Entwickler <dev@veska.example.org>" CACHE STRING
    "The package's maintainer, as name <address>")
# The Debian revision of a package that the project builds itself, outside Debian's archive:
# "0veska1" sorts below an archive's first upload (revision 1, which closes the bug announcing
# the package), as the packages of other vendors' repositories do.
set(VESKA_DEB_RELEASE 0veska1)
set(VESKA_DEB_VERSION ${PROJECT_VERSION}-${VESKA_DEB_RELEASE})

function(veska_gzip source target)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${target}
                     COMMAND gzip -9 -n -c ${source} > ${CMAKE_BINARY_DIR}/${target}
                     DEPENDS ${source} VERBATIM)
endfunction()

configure_file(cmake/debian/copyright ${CMAKE_BINARY_DIR}/debian/copyright @ONLY)
configure_file(cmake/debian/changelog ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
veska_gzip(${CMAKE_SOURCE_DIR}/veska.1 veska.1.gz)
veska_gzip(${CMAKE_SOURCE_DIR}/README.md README.md.gz)
veska_gzip(${CMAKE_BINARY_DIR}/debian/changelog changelog.Debian.gz)
add_custom_target(veska_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/veska.1.gz ${CMAKE_BINARY_DIR}/README.md.gz
                                         ${CMAKE_BINARY_DIR}/changelog.Debian.gz)

install(TARGETS veska RUNTIME DESTINATION bin COMPONENT veska)
# A stripped install (`cmake --install --strip`, the package) also drops the compilers' notes
# (.comment, .note), as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/veska\" COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT veska)
install(FILES ${CMAKE_BINARY_DIR}/veska.1.gz DESTINATION share/man/man1 COMPONENT veska)
install(FILES ${CMAKE_BINARY_DIR}/README.md.gz DESTINATION share/doc/veska COMPONENT veska)
install(FILES ${CMAKE_BINARY_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/changelog.Debian.gz
        DESTINATION share/doc/veska COMPONENT debian)
install(FILES cmake/debian/lintian-overrides DESTINATION share/lintian/overrides RENAME veska
        COMPONENT debian)

# `cmake --build <dir> --target uninstall`: what `cmake --install <dir> --component veska` wrote.
add_custom_target(uninstall COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest_veska.txt
                                    -P ${CMAKE_SOURCE_DIR}/cmake/uninstall.cmake VERBATIM)

# `make package`: build/veska_<version>-<release>_<arch>.deb, its dependencies found from the
# libraries the program links (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veska)
set(CPACK_PACKAGE_VENDOR "VESKA-Werkstatt")
set(CPACK_PACKAGE_CONTACT "${VESKA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_VERSION ${VESKA_DEB_VERSION})
# The summary line, then the extended description in lines under 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Dateien und Adreßbuch zwischen PC und Notepad übertragen
VESKA überträgt Dateien zwischen einem PC und dem Notepad über ein
serielles Kabel mit XMODEM (Prüfsummenform) und wandelt das Adreßbuch des
Notepads in die Adreßdateien von Kanvero, LocoScript, Word/Works und dBase
oder in CSV in UTF-8 um, und zurück.
.
Es hat zwei Gesichter: einen Befehl für einen Aufruf und eine deutsche
Menüanwendung im Textmodus des Terminals.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};veska;veska;/;${CMAKE_BINARY_DIR};veska;debian;/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
