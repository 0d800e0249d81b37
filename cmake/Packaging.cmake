# The Debian package, built with CPack (scripts/package.sh):
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DMAILSHEET_TESTS=OFF \
#         -DCMAKE_INSTALL_PREFIX=/usr -DMAILSHEET_DEB_PACKAGE=ON
#   cmake --build build-deb && (cd build-deb && cpack -G DEB)
# It packages the layout of cmake/Install.cmake for MAILSHEET_DEB_PACKAGE, so
# nothing is set up without it.
if(NOT MAILSHEET_DEB_PACKAGE)
  return()
endif()

set(MAILSHEET_PACKAGE_MAINTAINER "Mailsheet maintainers <maintainers@mailsheet.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mailsheet)
set(CPACK_PACKAGE_VENDOR "Mailsheet")
set(CPACK_PACKAGE_CONTACT "${MAILSHEET_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Apache-2.0. A Debian package states its licence in
# /usr/share/doc/mailsheet/copyright (packaging/copyright, installed by
# cmake/Install.cmake), not in its control fields.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "prints fund account statements from job files")
set(CPACK_PACKAGE_DESCRIPTION
"mailsheet prints one customer's fund account statement from a job file
written by a fund firm's statement system (code page 936 text: a header
record, balance records and transaction records) on A4 pages, to the
default CUPS destination or in a print-preview window, and deletes the job
file when it is done.

mailsheet-render renders the same statements to PDF (or PDF/A-1b, or PNG
page images) without printing, one job or large batches at a time, for
archives, e-mail delivery and checking a job before it is printed.")
# The programs strip well: the package carries no debugging information.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MAILSHEET_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from dpkg-shlibdeps; fonts are opened at run time, so
# they are named here: the statement's stand-in faces, and DejaVu Sans Mono,
# which the measuring boxes that decide the line breaks measure in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming, fonts-wqy-microhei, fonts-dejavu-core")
# Printing goes through a CUPS scheduler, on this machine or another.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cups")
# The settings file is the administrator's: upgrades keep it when changed.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)
