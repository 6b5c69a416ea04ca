#!/bin/bash
# Builds the Debian package, checks it with lintian, installs it with dpkg,
# runs the BSD lpd, LPRng and CUPS end-to-end jobs against the installed
# files (LPRng and CUPS skipped where they cannot run), and removes and
# purges it again.
# Run as root on Debian 12, for CI:
#   scripts/deb-check.sh [BUILD_DIR]
# The package is removed whatever happens; a machine that already has
# orvexprint installed is left alone (the script stops before installing).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_MODULE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/orvexprint_*.deb)
echo "== $deb"
dpkg-deb --field "$deb"

dpkg-deb --field "$deb" Suggests | grep -qw cups ||
  { echo "FAIL: the package does not suggest cups, whose backends deliver to socket:// printers"; exit 1; }

dpkg-deb --field "$deb" Depends | grep -qw poppler-utils ||
  { echo "FAIL: the package does not depend on poppler-utils, whose pdftops converts PDF jobs"; exit 1; }

echo "== lintian"
lintian --fail-on error --info "$deb" || { echo "FAIL: lintian reports errors"; exit 1; }

if dpkg -s orvexprint >/dev/null 2>&1; then
  echo "FAIL: orvexprint is installed on this machine already; not touching it"
  exit 1
fi
trap 'dpkg --purge orvexprint >/dev/null 2>&1 || true' EXIT
echo "== dpkg -i"
dpkg -i "$deb"
failures=0
check() { if ! eval "$1"; then echo "FAIL: $2"; failures=$((failures + 1)); fi; }
check '[ "$(stat -c %U:%G:%a /etc/orvexprint.cfg)" = root:lp:640 ]' "/etc/orvexprint.cfg is not root:lp 0640"
check 'grep -q "root=\"/usr/lib/orvexprint\"" /etc/orvexprint.cfg' "the configuration's root is not the installed one"
check '[ -x /usr/lib/orvexprint/opp-filter ] && [ -x /usr/lib/orvexprint/filters/pstops ] && [ -x /usr/lib/orvexprint/filters/socketprint ]' "the package root is incomplete"
check '[ -x /usr/lib/cups/filter/opp-cups ] && [ -x /usr/bin/opp-lpr ] && [ -x /usr/bin/opp-ppd ]' "a program is missing"
check '[ "$(readlink /usr/lib/orvexprint/cache)" = /var/cache/orvexprint ]' "the package root does not reach its cache in /var/cache"
check '[ -d /etc/orvexprint/if ]' "no /etc/orvexprint/if for the BSD queues' if= scripts"
cache_cfg=$(mktemp)
printf '<orvex root="/usr/lib/orvexprint" system="bsd"><printer queue="laser" ppd="ppd/orvex-laser.ppd"/></orvex>\n' >"$cache_cfg"
check 'ORVEX_CONFIG=$cache_cfg opp-ppd --update-cache >/dev/null && [ -s /var/cache/orvexprint/ppd-verdicts ] && [ "$(stat -c %U:%a /var/cache/orvexprint/ppd-verdicts)" = root:644 ]' "opp-ppd --update-cache does not fill the PPD cache in /var/cache"
rm -f "$cache_cfg"
check '[ "$(stat -c %a /usr/lib/orvexprint/backends/orvex-cups.so)" = 644 ]' "the CUPS module is missing or not mode 0644"
check '! ldd /usr/lib/orvexprint/opp-filter /usr/lib/orvexprint/filters/pstops | grep -q libcups' "the filter or pstops links libcups"
check 'runuser -u lp -- test -r /etc/orvexprint.cfg' "lp cannot read the configuration"
check 'runuser -u nobody -- test ! -r /etc/orvexprint.cfg' "anyone can read the configuration"
check 'MAN_KEEP_STDERR=1 man --warnings=w 8 opp-filter >/dev/null' "man opp-filter does not format"
check 'bash tests/e2e/bsd_lpd.sh --installed /usr' "the BSD lpd job against the installed package"
check 'status=0; bash tests/e2e/lprng.sh --installed /usr || status=$?; [ $status = 0 ] || [ $status = 77 ]' \
  "the LPRng jobs against the installed package"
check 'status=0; bash tests/e2e/cups.sh --installed /usr || status=$?; [ $status = 0 ] || [ $status = 77 ]' \
  "the CUPS job against the installed package (its backend module loaded from there)"

echo "== dpkg -r, dpkg --purge"
dpkg -r orvexprint
check '[ ! -e /usr/lib/orvexprint/opp-filter ] && [ ! -e /usr/bin/opp-lpr ]' "dpkg -r left programs behind"
check '[ -e /etc/orvexprint.cfg ]' "dpkg -r removed the configuration (a conffile stays until purge)"
dpkg --purge orvexprint
check '[ ! -e /etc/orvexprint.cfg ] && [ ! -e /etc/orvexprint ] && [ ! -e /usr/lib/orvexprint ] && [ ! -e /var/cache/orvexprint ]' "dpkg --purge left files behind"
if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "passed: Debian package"
