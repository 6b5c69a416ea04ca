# Run by `cmake --install` (see Package.cmake): the files that a /usr
# install keeps outside its prefix. `--prefix` may differ from the prefix
# the build was configured with, so their places are worked out here, from
# the prefix in force now, after GNUInstallDirs' rule: the system
# configuration and state directories are /etc and /var for the prefix
# /usr, and <prefix>/etc and <prefix>/var for any other (also /opt/...,
# which GNUInstallDirs would send to /etc/opt: an install below a prefix
# writes nothing outside it). A directory configured as an absolute path is
# taken as it is. Everything lands below DESTDIR when that is set.
#
# From Package.cmake: ORVEX_PACKAGE_ROOT (relative to the prefix),
# ORVEX_SYSCONFDIR and ORVEX_LOCALSTATEDIR (as configured, usually
# relative), ORVEX_CONFIG_TEMPLATE.

string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
foreach(kind SYSCONFDIR LOCALSTATEDIR)
  set(dir "${ORVEX_${kind}}")
  if(IS_ABSOLUTE "${dir}")
    set(${kind} "${dir}")
  elseif(prefix STREQUAL "/usr")
    set(${kind} "/${dir}")
  else()
    set(${kind} "${prefix}/${dir}")
  endif()
endforeach()

# The administrator puts the if= script of each BSD lpd queue here.
set(if_dir "${SYSCONFDIR}/orvexprint/if")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${if_dir}")
message(STATUS "Installing: $ENV{DESTDIR}${if_dir}")

# The PPD cache (config/ppd_verdicts.h) lives in the state directory, so
# that the package root under /usr stays read-only; the root reaches it by a
# link, absolute as Debian wants between top-level directories.
# opp-ppd --update-cache, run as root, fills it.
set(cache_dir "${LOCALSTATEDIR}/cache/orvexprint")
file(MAKE_DIRECTORY "$ENV{DESTDIR}${cache_dir}")
message(STATUS "Installing: $ENV{DESTDIR}${cache_dir}")
set(link "$ENV{DESTDIR}${prefix}/${ORVEX_PACKAGE_ROOT}/cache")
if(NOT IS_SYMLINK "${link}" AND NOT EXISTS "${link}")
  file(CREATE_LINK "${cache_dir}" "${link}" SYMBOLIC)
  message(STATUS "Installing: ${link} -> ${cache_dir}")
endif()

# The configuration may hold the CUPS password: root:lp 0640, readable by
# the spooler's user under BSD lpd and CUPS. The Debian package sets the
# group in its postinst; a plain install as root sets it here. The filter
# reads /etc/orvexprint.cfg unless ORVEX_CONFIG names another file.
set(root "${prefix}/${ORVEX_PACKAGE_ROOT}")
set(config "$ENV{DESTDIR}${SYSCONFDIR}/orvexprint.cfg")
if(EXISTS "${config}")
  message(STATUS "Kept: ${config}")
else()
  configure_file("${ORVEX_CONFIG_TEMPLATE}" "${config}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ)
  message(STATUS "Installing: ${config}")
  if("$ENV{DESTDIR}" STREQUAL "")
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(uid STREQUAL "0")
      execute_process(COMMAND chgrp lp "${config}")
    endif()
  endif()
endif()
