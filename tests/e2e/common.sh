# Helpers shared by the end-to-end runs under real spoolers. Sourced.
#
# Each run installs the package (or takes an installed one), starts the
# spooler daemon itself in a private mount and PID namespace, so that the
# machine's /etc/printcap, /dev/printer, /run and spool directories are never
# touched and every process it started ends with it, and stops it again.

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
failures=0

# The package root and bin directory: installed with DESTDIR from a build
# tree (--build BUILD), or taken from an installed prefix (--installed P).
# Sets pkgroot, bindir and cupsfilter.
locate_package() {
  case "$1" in
    --build)
      DESTDIR=$work/dest cmake --install "$2" --prefix /usr >"$work/install.log" 2>&1 ||
        { cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
      # The DESTDIR tree is reached by the spooler's user.
      chmod -R a+rX "$work/dest"
      pkgroot=$work/dest/usr/lib/orvexprint bindir=$work/dest/usr/bin
      cupsfilter=$work/dest/usr/lib/cups/filter/opp-cups ;;
    --installed)
      pkgroot=$2/lib/orvexprint bindir=$2/bin cupsfilter=$2/lib/cups/filter/opp-cups ;;
    *) echo "usage: $0 --build BUILD_DIR | --installed PREFIX"; exit 2 ;;
  esac
}


# A /dev of the namespace's own (a daemon's socket such as /dev/printer
# lands there), with the machine's character devices bound in.
private_dev() {
  mkdir -p "$work/host-dev"
  mount --rbind /dev "$work/host-dev"
  mount -t tmpfs -o mode=0755 tmpfs /dev
  for node in null zero full random urandom tty console; do
    [ -e "$work/host-dev/$node" ] || continue
    touch "/dev/$node" && mount --bind "$work/host-dev/$node" "/dev/$node"
  done
  mkdir /dev/pts /dev/shm
  mount --bind "$work/host-dev/pts" /dev/pts
  mount --bind "$work/host-dev/shm" /dev/shm
  ln -s /proc/self/fd /dev/fd
  ln -s /proc/self/fd/0 /dev/stdin
  ln -s /proc/self/fd/1 /dev/stdout
  ln -s /proc/self/fd/2 /dev/stderr
}

# A one-connection printer on 127.0.0.1: writes what it receives to FILE
# and its port to FILE.port.
start_printer() {
  python3 - "$1" <<'PY' &
import socket, sys
out = sys.argv[1]
server = socket.socket()
server.bind(("127.0.0.1", 0))
server.listen(1)
with open(out + ".port.tmp", "w") as f:
    f.write(str(server.getsockname()[1]))
import os
os.rename(out + ".port.tmp", out + ".port")
server.settimeout(120)
connection, _ = server.accept()
with open(out, "wb") as f:
    while True:
        data = connection.recv(65536)
        if not data:
            break
        f.write(data)
connection.close()
PY
  wait_for 10 test -s "$1.port" || { echo "FAIL: the loopback printer did not start"; exit 1; }
}

# A system log of the namespace's own: what is logged through /dev/log (the
# filter's reporter) goes to FILE, one message a line, and its socket to
# FILE.sock is there once it listens.
start_syslog() {
  python3 - "$1" <<'PY' &
import os, socket, sys
out = sys.argv[1]
server = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
server.bind("/dev/log")
os.chmod("/dev/log", 0o666)
open(out + ".sock", "w").close()
with open(out, "ab", buffering=0) as f:
    while True:
        f.write(server.recv(65536).rstrip(b"\0\n") + b"\n")
PY
  wait_for 10 test -e "$1.sock" || { echo "FAIL: the system log did not start"; exit 1; }
}

# A loopback port where nothing listens.
closed_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Runs COMMAND... every 0.2 s until it succeeds or SECONDS have passed.
wait_for() {
  local seconds=$1
  shift
  local tries=$((seconds * 5))
  while ! "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.2
  done
}

# Runs a command as the ordinary user nobody.
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# Whether FILE contains TEXT (fixed string, binary-safe).
contains() { grep -aqF -- "$2" "$1"; }

# Runs the calling script again in private mount and PID namespaces, with a
# work directory that goes when the run ends, and exits with its status;
# in that second run (ORVEX_E2E_NS set) it returns at once, the work
# directory in ORVEX_E2E_WORK. Daemons started there end with the run.
#   enter_private_namespace NAME "$0" "$@"
enter_private_namespace() {
  local name=$1 script=$2
  shift 2
  [ -z "${ORVEX_E2E_NS:-}" ] || return 0
  local dir
  dir=$(mktemp -d "/tmp/orvex-e2e-$name-XXXXXX")
  chmod 0755 "$dir"
  trap "rm -rf '$dir'" EXIT
  ORVEX_E2E_WORK=$dir ORVEX_E2E_NS=1 \
    unshare --mount --propagation private --pid --fork --kill-child --mount-proc bash "$script" "$@"
  exit $?
}
