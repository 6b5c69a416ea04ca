#!/bin/bash
# Installs what building and testing orvexprint needs on Debian 12 (as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake ninja-build pkg-config gettext
  libxml2-dev libcups2-dev libssl-dev libpng-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  sed util-linux passwd locales ghostscript python3
  # pdftops, which turns PDF jobs into PostScript.
  poppler-utils
  # The libFuzzer targets (scripts/fuzz.sh).
  clang libclang-rt-dev
  # Manual pages, the Debian package and its check.
  scdoc man-db dpkg-dev fakeroot lintian file
  # Real parts the tests run against.
  cups-daemon cups-client lpr openprinting-ppds foomatic-db-compressed-ppds
  printer-driver-postscript-hp
  # Receivers of the I/O programs: an IPP printer (with the D-Bus daemon its
  # start-up needs), a Samba server and client, and socat for the benchmark.
  cups-ipp-utils dbus-daemon samba smbclient socat
)
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
# The message catalogue tests read German reports.
locale -a | grep -qi '^de_DE.utf8$' || localedef -i de_DE -f UTF-8 de_DE.UTF-8

# Spooler programs the end-to-end tests run but that must not be installed
# as packages here: CUPS's socket backend (package cups, whose installation
# would start a system cupsd) and LPRng (which conflicts with lpr). They are
# unpacked, not installed, below one directory of the tests' own.
tests_dir=/usr/local/lib/orvexprint-tests
for package in cups lprng; do
  [ -d "$tests_dir/$package" ] && continue
  download=$(mktemp -d)
  chmod 0755 "$download"  # apt fetches as its own user
  (cd "$download" && apt-get download -qq "$package" >/dev/null) &&
    mkdir -p "$tests_dir" && dpkg-deb -x "$download"/"$package"_*.deb "$tests_dir/$package"
  rm -rf "$download"
done
