#!/bin/bash
# Lays out a private cupsd below DIR, for tests and benchmarks that start
# one of their own: its cache, spool, state, log, key and PPD directories
# with the modes and group cupsd checks for; DIR/cups-files.conf, which
# keeps every file of the server below DIR, with each LINE added; and
# DIR/cupsd.conf, which listens on LISTEN only, shares and browses nothing
# and lets every client do everything. Run as root; the server then starts
# with cupsd -c DIR/cupsd.conf -s DIR/cups-files.conf.
#   scripts/cupsd-config.sh DIR LISTEN [LINE...]
set -euo pipefail
dir=$1 listen=$2
shift 2
mkdir -p "$dir"/{cache,spool/tmp,state,log,ssl,ppd}
chown root:lp "$dir"/{cache,spool,spool/tmp,state,log,ssl,ppd}
chmod 0710 "$dir/spool"
chmod 0770 "$dir/cache"
chmod 01770 "$dir/spool/tmp"
chmod 0700 "$dir/ssl"
chmod 0755 "$dir"/{state,log,ppd}

{ cat <<CONF
ServerRoot $dir
CacheDir $dir/cache
StateDir $dir/state
RequestRoot $dir/spool
TempDir $dir/spool/tmp
ServerKeychain $dir/ssl
CreateSelfSignedCerts no
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/printcap
User lp
Group lp
SystemGroup root
LogFileGroup root
CONF
  [ $# -eq 0 ] || printf '%s\n' "$@"; } > "$dir/cups-files.conf"

cat > "$dir/cupsd.conf" <<CONF
LogLevel debug
AccessLogLevel all
Listen $listen
Browsing No
BrowseLocalProtocols none
WebInterface No
HostNameLookups Off
DefaultAuthType Basic
DefaultEncryption Never
DefaultShared No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
