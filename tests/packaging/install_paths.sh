#!/bin/bash
# `cmake --install` puts every file below its prefix, or below DESTDIR when
# one is given: the configuration and the PPD cache follow GNUInstallDirs,
# /etc and /var only for the prefix /usr. Each install runs in a private
# mount namespace where everything but the test's directory and the build
# tree is read-only, so a write anywhere else fails the install.
#
#   tests/packaging/install_paths.sh BUILD_DIR
# Exit 0 passed, 1 failed, 77 skipped.
set -uo pipefail
build=$(cd "$1" && pwd)

[ "$(id -u)" = 0 ] || { echo "SKIP: needs root to make the file system read-only in a private namespace"; exit 77; }
unshare --mount true 2>/dev/null || { echo "SKIP: cannot make a mount namespace here"; exit 77; }

work=$(mktemp -d /tmp/orvex-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Installs the build tree with --prefix PREFIX and DESTDIR (may be empty),
# with nothing writable but $work and the build tree.
install_tree() {
  local prefix=$1 destdir=$2
  DESTDIR=$destdir unshare --mount --propagation private bash -c '
    mount --bind "$1" "$1" && mount --bind "$2" "$2" && mount -o remount,bind,ro / || exit 99
    cmake --install "$2" --prefix "$3"' install "$work" "$build" "$prefix" >"$work/install.log" 2>&1
}

# One case: the prefix, DESTDIR, and where the configuration and the cache
# are then meant to be (as the installed system sees them).
check_case() {
  local prefix=$1 destdir=$2 sysconfdir=$3 cachedir=$4
  local name="--prefix $prefix${destdir:+ with DESTDIR}"
  if ! install_tree "$prefix" "$destdir"; then
    fail "$name: the install failed"
    tail -5 "$work/install.log"
    return
  fi
  local cfg=$destdir$sysconfdir/orvexprint.cfg
  [ -f "$cfg" ] || { fail "$name: no configuration at $cfg"; return; }
  [ "$(stat -c %a "$cfg")" = 640 ] || fail "$name: the configuration is not mode 0640"
  grep -q "root=\"$prefix/lib/orvexprint\"" "$cfg" || fail "$name: the configuration's root is not $prefix/lib/orvexprint"
  [ -d "$destdir$cachedir" ] || fail "$name: no cache directory $destdir$cachedir"
  [ "$(readlink "$destdir$prefix/lib/orvexprint/cache")" = "$cachedir" ] ||
    fail "$name: the package root's cache is not a link to $cachedir"
  [ -d "$destdir$sysconfdir/orvexprint/if" ] || fail "$name: no directory for the BSD if= scripts"
  [ -x "$destdir$prefix/lib/orvexprint/opp-filter" ] || fail "$name: no filter"
  # Files the install wrote outside DESTDIR would have failed it above;
  # inside it, all lie below the prefix or the two system directories.
  if [ -n "$destdir" ]; then
    local stray
    stray=$(cd "$destdir" && find . ! -type d | sed 's|^\.||' |
      grep -v -e "^$prefix/" -e "^$sysconfdir/" -e "^$cachedir/" | head -3)
    [ -z "$stray" ] || fail "$name: files outside the prefix: $stray"
  fi
}

p=$work/prefix
check_case "$p" "" "$p/etc" "$p/var/cache/orvexprint"
check_case /usr "$work/staged" /etc /var/cache/orvexprint
check_case /opt/orvex "$work/opt" /opt/orvex/etc /opt/orvex/var/cache/orvexprint

# The installation under the prefix works: opp-ppd fills the cache that
# the package root reaches, below the prefix.
printf '<orvex root="%s/lib/orvexprint" system="bsd"><printer queue="laser" ppd="ppd/orvex-laser.ppd"/></orvex>\n' \
  "$p" >"$work/cache.cfg"
ORVEX_CONFIG=$work/cache.cfg "$p/bin/opp-ppd" --update-cache >/dev/null 2>&1 &&
  [ -s "$p/var/cache/orvexprint/ppd-verdicts" ] ||
  fail "opp-ppd --update-cache does not fill $p/var/cache/orvexprint"

# Installing again keeps the administrator's configuration.
echo '<orvex root="/srv/own" system="lprng"/>' >"$p/etc/orvexprint.cfg"
install_tree "$p" "" || fail "installing over an installation failed"
grep -q /srv/own "$p/etc/orvexprint.cfg" || fail "installing again replaced the configuration"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: install paths"
