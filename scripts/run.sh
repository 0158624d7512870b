#!/usr/bin/env bash
# Builds lumi and lumi-data, installs both into a folder of their own
# ($LUMI_HOME, default ~/lumi) with the printer's renderer lumi-print beside
# them, and starts lumi there. The data file LUMI.DAT, its safety copies and
# the report files live beside the installed programs, never in the build
# tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lumi lumi-data lumi-print
home="${LUMI_HOME:-$HOME/lumi}"
mkdir -p "$home"
for prog in lumi-print lumi-data lumi; do
  install -m 0755 "build/$prog" "$home/$prog.new"
  mv -f "$home/$prog.new" "$home/$prog"
done
exec "$home/lumi" "$@"
