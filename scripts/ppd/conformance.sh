#!/bin/sh
# Runs this PPD reader and libcups's over every PPD of Debian's
# openprinting-ppds and foomatic-db-compressed-ppds packages and prints, per
# package, how many files load, how many agree, and how many files show each
# kind of difference with its known reason. Not part of the test suite: it
# takes about half a minute per package.
#
# usage: scripts/ppd/conformance.sh BUILD_DIR [-v]
set -e
build=${1:?usage: conformance.sh BUILD_DIR [-v]}
shift
here=$(cd "$(dirname "$0")" && pwd)
tool=$here/extract_ppds.py
compare=$build/tests/ppd/ppd_compare
[ -x "$compare" ] || { echo "build the target ppd_compare first: $compare is missing" >&2; exit 2; }
[ -f "$tool" ] || { echo "missing $tool" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for package in openprinting-ppds foomatic-db-compressed-ppds; do
  driver=/usr/lib/cups/driver/$package
  if [ ! -x "$driver" ]; then
    echo "$package: not installed, skipped"
    continue
  fi
  python3 "$tool" "$driver" "$work/$package" >/dev/null
  echo "== $package"
  "$compare" "$@" "$work/$package"
  rm -rf "${work:?}/$package"
done
