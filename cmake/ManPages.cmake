# The manual pages are written in scdoc (man/*.scd) and built into gzipped
# groff at build time: the sources stay readable and the installed pages are
# what man(1) expects on Debian.
option(MAILSHEET_MANPAGES "Build the manual pages from man/*.scd (needs scdoc)" ON)

set(MAILSHEET_MANPAGE_FILES "")
if(MAILSHEET_MANPAGES)
  find_program(MAILSHEET_SCDOC scdoc)
  if(NOT MAILSHEET_SCDOC)
    message(FATAL_ERROR "scdoc builds the manual pages: install it (apt-get install scdoc, "
                        "scripts/setup.sh) or configure with -DMAILSHEET_MANPAGES=OFF")
  endif()
  find_program(MAILSHEET_GZIP gzip REQUIRED)

  foreach(page mailsheet.1 mailsheet-render.1 mailsheet.ini.5)
    set(source ${PROJECT_SOURCE_DIR}/man/${page}.scd)
    set(roff ${PROJECT_BINARY_DIR}/man/${page})
    # gzip -n: no file name or time stamp in the gzip header.
    add_custom_command(
      OUTPUT ${roff}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      # @VERSION@ in the page's title line becomes the project's version.
      COMMAND sh -c "sed \"s/@VERSION@/$1/g\" \"$2\" | \"$3\" > \"$4\""
              sh ${PROJECT_VERSION} ${source} ${MAILSHEET_SCDOC} ${roff}
      COMMAND ${MAILSHEET_GZIP} -9nf ${roff}
      DEPENDS ${source}
      COMMENT "Building manual page ${page}"
      VERBATIM)
    list(APPEND MAILSHEET_MANPAGE_FILES ${roff}.gz)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${MAILSHEET_MANPAGE_FILES})
endif()
