# Installation and the Debian package.
#
# The package root is <prefix>/lib/orvexprint (the filter, filters/ with the
# PostScript stage and the I/O programs, backends/ with the CUPS backend's
# module, data/, locale/, ppd/); the CUPS filter goes where CUPS looks for
# filters, <prefix>/lib/cups/filter; the commands users and administrators
# type go to <prefix>/bin. The configuration (orvexprint.cfg, with the
# directory orvexprint/if/ for the BSD queues' if= scripts) and the PPD
# cache (cache/orvexprint) go to the system configuration and state
# directories as GNUInstallDirs has them: /etc and /var for the prefix /usr,
# which is where the filter reads its configuration by default, and
# <prefix>/etc and <prefix>/var for any other prefix, so that an install
# writes nothing outside its prefix (or DESTDIR).
# `cmake --install BUILD --prefix P` gives a working installation under P:
# the directories and the example configuration's `root` are worked out at
# install time from the prefix in force then. An existing configuration is
# never replaced.
include(GNUInstallDirs)

set(ORVEX_PACKAGE_ROOT lib/orvexprint)

install(TARGETS opp-filter DESTINATION ${ORVEX_PACKAGE_ROOT})
install(TARGETS orvex-cups LIBRARY DESTINATION ${ORVEX_PACKAGE_ROOT}/backends
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS pstops socketprint lpdprint ippprint smbprint DESTINATION ${ORVEX_PACKAGE_ROOT}/filters)
install(TARGETS opp-ppd opp-lpr DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS opp-cups DESTINATION lib/cups/filter)
install(FILES data/standard data/confidential DESTINATION ${ORVEX_PACKAGE_ROOT}/data)
install(FILES examples/orvex-laser.ppd DESTINATION ${ORVEX_PACKAGE_ROOT}/ppd)
if(TARGET catalogues)
  install(DIRECTORY ${CMAKE_BINARY_DIR}/locale/ DESTINATION ${ORVEX_PACKAGE_ROOT}/locale)
endif()
install(FILES examples/server/printcap examples/server/opp-if-laser examples/server/cups-ppd-line
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The configuration, the directory of the BSD queues' if= scripts and the
# PPD cache, placed at install time (cmake/InstallSystemFiles.cmake).
install(CODE "
  set(ORVEX_PACKAGE_ROOT \"${ORVEX_PACKAGE_ROOT}\")
  set(ORVEX_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
  set(ORVEX_LOCALSTATEDIR \"${CMAKE_INSTALL_LOCALSTATEDIR}\")
  set(ORVEX_CONFIG_TEMPLATE \"${CMAKE_SOURCE_DIR}/examples/server/orvexprint.cfg.in\")
")
install(SCRIPT cmake/InstallSystemFiles.cmake)

add_subdirectory(man)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvexprint)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_CONTACT "orvexprint developers <dev@orvexprint.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print filter for LPRng, BSD lpd and CUPS queues")
set(CPACK_PACKAGE_DESCRIPTION
  "orvexprint is the print filter of a printing package. A print spooler starts\n"
  "it once per job: it reads the package's XML configuration, loads the queue's\n"
  "PPD file, applies the job's options and writes the printer-ready job with a\n"
  "PJL header, optionally delivering it itself over a socket.\n"
  "The package holds the filter, the CUPS filter opp-cups, the print command\n"
  "opp-lpr and the PPD inspection tool opp-ppd.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# /etc/orvexprint.cfg lies outside the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# PDF jobs become PostScript through poppler's pdftops, which the filter
# runs; the libraries it links are found by shlibdeps and added to this.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "poppler-utils")
# CUPS delivers to socket:// (and lpd://) printers through backends of the
# package cups; cups-daemon brings only the IPP ones.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lpr | lprng | cups")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_SOURCE_DIR}/packaging/debian/conffiles
  ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
  ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)

# What Debian asks of every package: its copyright and a compressed changelog
# (changelog.gz: the package is its own upstream). The configuration's mode
# is deliberate, which the lintian override says.
set(orvex_doc ${CMAKE_BINARY_DIR}/package-doc)
add_custom_command(OUTPUT ${orvex_doc}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${orvex_doc}
  COMMAND sh -c "gzip -9n -c '${CMAKE_SOURCE_DIR}/packaging/debian/changelog' > '${orvex_doc}/changelog.gz'"
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/debian/changelog
  VERBATIM)
add_custom_target(package_doc ALL DEPENDS ${orvex_doc}/changelog.gz)
install(FILES ${orvex_doc}/changelog.gz packaging/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
        RENAME orvexprint)
include(CPack)
