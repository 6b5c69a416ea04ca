#!/bin/bash
# A driverless printer's job: ippprint turning a 20-page PostScript job into
# PWG Raster at 300 dpi and sending it to ippeveprinter, against ghostscript
# making the same raster of the same PostScript by itself, and against
# ghostscript plus ipptool sending its raster to the same printer.
# Each side runs RUNS times, alternating; the best time of each counts.
#   bench/io/driverless_raster.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
for tool in gs ipptool ippeveprinter dbus-daemon; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)"; exit 1; }
done

dir=$(mktemp -d /tmp/orvex-driverless-bench-XXXXXX)
chmod 755 "$dir"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
now() { date +%s.%N; }
wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; echo "port $1 never answered"; exit 1; }

# The stage's PostScript: A4 and 300 dpi marked in its setup, twenty pages
# of text and a filled shape each.
job=$dir/job.ps
{
  printf '%%!PS-Adobe-3.0\n%%%%Pages: 20\n%%%%EndComments\n%%%%BeginSetup\n'
  printf '[{\n%%%%BeginFeature: *PageSize A4\n<</PageSize[595.28 841.89]/ImagingBBox null>>setpagedevice\n%%%%EndFeature\n} stopped cleartomark\n'
  printf '[{\n%%%%BeginFeature: *Resolution 300dpi\n<</HWResolution[300 300]>>setpagedevice\n%%%%EndFeature\n} stopped cleartomark\n'
  printf '%%%%EndSetup\n'
  for page in $(seq 20); do
    printf '%%%%Page: %d %d\n/Helvetica findfont 11 scalefont setfont\n' "$page" "$page"
    for line in $(seq 60); do printf '60 %d moveto (Page %d, line %d: the quick brown fox jumps over the lazy dog) show\n' $((800 - line * 12)) "$page" "$line"; done
    printf '0.5 setgray 300 300 100 0 360 arc fill showpage\n'
  done
  printf '%%%%EOF\n'
} > "$job"

mkdir -p "$dir/spool"
cat > "$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=$dir/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -S "$dir/bus" ] && break; sleep 0.1; done
port=$(free_port)
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/bus ippeveprinter -r off -n localhost -p "$port" \
  -d "$dir/spool" -c /bin/true -f image/pwg-raster bench >/dev/null 2>&1 & pids+=($!)
wait_port "$port"
uri=ipp://localhost:$port/ipp/print

gs_raster() {
  gs -q -dSAFER -dBATCH -dNOPAUSE -sstdout=%stderr -sOutputFile="$dir/gs.pwg" -sDEVICE=pwgraster -r300x300 \
    -dFIXEDRESOLUTION -dcupsColorSpace=19 -dcupsBitsPerColor=8 - < "$job" 2>/dev/null
}
ippprint_run() {
  ORVEX_DEVICE=$uri ORVEX_JOB_USER=bench ORVEX_JOB_NAME=bench "$build/programs/ippprint/ippprint" < "$job" 2>/dev/null
}
gs_ipptool_run() {
  gs_raster
  ipptool -f "$dir/gs.pwg" -d filetype=image/pwg-raster "$uri" /dev/stdin >/dev/null <<'TEST'
{ OPERATION Print-Job GROUP operation-attributes-tag ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en ATTR uri printer-uri $uri
  ATTR name requesting-user-name bench ATTR mimeMediaType document-format $filetype FILE $filename STATUS successful-ok }
TEST
}

best() { local best=""; for t in "$@"; do if [ -z "$best" ] || (( $(echo "$t < $best" | bc -l) )); then best=$t; fi; done; echo "$best"; }
a=(); b=(); c=()
for _ in $(seq "$runs"); do
  s=$(now); ippprint_run; a+=($(echo "$(now) - $s" | bc -l))
  s=$(now); gs_raster; b+=($(echo "$(now) - $s" | bc -l))
  s=$(now); gs_ipptool_run; c+=($(echo "$(now) - $s" | bc -l))
done
pages=$(grep -ac PwgRaster "$dir/gs.pwg" || true)
ta=$(best "${a[@]}"); tb=$(best "${b[@]}"); tc=$(best "${c[@]}")
printf 'raster: %s pages, %s bytes from ghostscript\n' "$pages" "$(stat -c %s "$dir/gs.pwg")"
printf 'ippprint (convert + send)      %.3f s\n' "$ta"
printf 'gs alone (convert)             %.3f s   ratio ippprint/gs %.2f\n' "$tb" "$(echo "$ta / $tb" | bc -l)"
printf 'gs + ipptool (convert + send)  %.3f s   ratio ippprint/(gs+ipptool) %.2f\n' "$tc" "$(echo "$ta / $tc" | bc -l)"
