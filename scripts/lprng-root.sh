#!/bin/bash
# Writes a package root for an LPRng print server without a spooler daemon:
# ROOT/printcap with every QUEUE (raw devices), and ROOT/orvexprint.cfg that
# configures PRINTER with the PPD file PPD (a missing PPD gives a printer
# without one). For benchmarks and tests that run the filter on its own.
#   scripts/lprng-root.sh ROOT PPD PRINTER [QUEUE...]
set -euo pipefail
root=$1 ppd=$2 printer=$3
shift 3
queues=("$printer" "$@")
printf '%s:lp=/dev/null:\n' "${queues[@]}" | sort -u > "$root/printcap"
cat > "$root/orvexprint.cfg" <<CFG
<?xml version="1.0"?>
<orvex root="$root" system="lprng">
  <option name="printcap" value="$root/printcap"/>
  <option name="lpq" value="/bin/true"/>
  <printer queue="$printer" ppd="$ppd"/>
</orvex>
CFG
