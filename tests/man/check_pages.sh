#!/bin/bash
# Formats every built manual page with man-db's man and every groff warning
# on (-ww); any warning, or a page that does not format, fails.
#   tests/man/check_pages.sh BUILD_MAN_DIR
set -uo pipefail
command -v man >/dev/null || { echo "SKIP: man is not installed (package man-db)"; exit 77; }
status=0 count=0
for page in "$1"/*.[1-8]; do
  [ -e "$page" ] || { echo "FAIL: no pages in $1"; exit 1; }
  count=$((count + 1))
  # man drops groff's messages unless told to keep them.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_STDERR=1 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ $? -ne 0 ] || [ -n "$warnings" ]; then
    echo "FAIL: $(basename "$page")"
    echo "$warnings"
    status=1
  fi
done
[ $status -eq 0 ] && echo "passed: $count pages without warnings"
exit $status
