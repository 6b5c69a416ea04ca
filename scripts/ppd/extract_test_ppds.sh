#!/bin/sh
# Extracts the real PPD files that tests use into DIR.
# usage: extract_test_ppds.sh EXTRACT_PPDS_PY DIR OPENPRINTING_REGEX FOOMATIC_REGEX [POSTSCRIPT_HP_REGEX]
# Writes nothing (and succeeds) when the printer packages are not installed;
# the tests then skip.
set -e
tool=$1 dir=$2
rm -rf "$dir"
mkdir -p "$dir"
[ -f "$tool" ] || exit 0
if [ -x /usr/lib/cups/driver/openprinting-ppds ]; then
  python3 "$tool" /usr/lib/cups/driver/openprinting-ppds "$dir" "$3" >/dev/null
fi
if [ -x /usr/lib/cups/driver/foomatic-db-compressed-ppds ]; then
  python3 "$tool" /usr/lib/cups/driver/foomatic-db-compressed-ppds "$dir" "$4" >/dev/null
fi
if [ -n "${5:-}" ] && [ -x /usr/lib/cups/driver/postscript-hp ]; then
  python3 "$tool" /usr/lib/cups/driver/postscript-hp "$dir" "$5" >/dev/null
fi
