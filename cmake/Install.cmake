# Where the programs and their files are installed.
#
# The programs live in a folder of their own, lib/mailsheet, linked from
# bin/: each finds mailsheet.ini (and, by default, its pic/ folder) beside
# itself, links resolved.
#
# Two layouts:
# - a plain install (cmake --install build --prefix /usr/local): pic/ and
#   mailsheet.ini.example beside the programs, everything under the prefix;
# - MAILSHEET_DEB_PACKAGE=ON, the Debian package (prefix /usr): settings in
#   /etc/mailsheet/mailsheet.ini, which the programs read when no
#   mailsheet.ini is beside them, and the picture folder in
#   /var/lib/mailsheet/pic, outside the read-only /usr.
option(MAILSHEET_DEB_PACKAGE "Install as the Debian package lays it out (/etc, /var/lib) and configure CPack" OFF)

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/ManPages.cmake)

# Fixed rather than CMAKE_INSTALL_LIBDIR: on Debian that is the multiarch
# folder, and these are programs, not libraries.
set(MAILSHEET_HOME lib/mailsheet)
set(MAILSHEET_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/mailsheet)

install(TARGETS mailsheet mailsheet-render RUNTIME DESTINATION ${MAILSHEET_HOME})
install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  foreach(program mailsheet mailsheet-render)
    file(CREATE_LINK \"../${MAILSHEET_HOME}/\${program}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\" SYMBOLIC)
  endforeach()
")

if(MAILSHEET_DEB_PACKAGE)
  set(MAILSHEET_PICTURE_DIR /var/lib/mailsheet/pic)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/mailsheet.ini DESTINATION /etc/mailsheet)
  # Owned by root and not writable by others: the operator puts the picture there.
  install(DIRECTORY DESTINATION ${MAILSHEET_PICTURE_DIR}
          DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # pic beside the program, where it is looked for when the settings name no
  # folder, is the same folder: without it mailsheet would try to create
  # one in /usr and fail.
  install(CODE "
    file(CREATE_LINK \"${MAILSHEET_PICTURE_DIR}\"
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MAILSHEET_HOME}/pic\" SYMBOLIC)
  ")
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${MAILSHEET_DOCDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/examples/statement.job ${PROJECT_SOURCE_DIR}/examples/mailsheet.ini
          DESTINATION ${MAILSHEET_DOCDIR}/examples)
else()
  install(DIRECTORY DESTINATION ${MAILSHEET_HOME}/pic)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/mailsheet.ini DESTINATION ${MAILSHEET_HOME}
          RENAME mailsheet.ini.example)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/statement.job DESTINATION ${MAILSHEET_DOCDIR}/examples)
  # The Debian package carries its licence in copyright, above.
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${MAILSHEET_DOCDIR})
endif()

if(MAILSHEET_MANPAGES)
  foreach(page ${MAILSHEET_MANPAGE_FILES})
    # mailsheet.1.gz -> man1, mailsheet.ini.5.gz -> man5
    string(REGEX MATCH "\\.([0-9])\\.gz$" _ ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${CMAKE_MATCH_1})
  endforeach()
endif()
