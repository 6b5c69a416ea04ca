#!/bin/bash
# Installs what building and testing orvexprint needs on Debian 12 (as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake ninja-build pkg-config gettext
  libxml2-dev libcups2-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  sed util-linux passwd locales ghostscript python3
  # The libFuzzer targets (scripts/fuzz.sh).
  clang libclang-rt-dev
  # Real parts the tests run against.
  cups-daemon cups-client lpr openprinting-ppds foomatic-db-compressed-ppds
)
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
# The message catalogue tests read German reports.
locale -a | grep -qi '^de_DE.utf8$' || localedef -i de_DE -f UTF-8 de_DE.UTF-8
