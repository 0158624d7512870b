#!/usr/bin/env bash
# Builds lumi, installs it into a folder of its own ($LUMI_HOME, default
# ~/lumi) with its printer's renderer lumi-print beside it, and starts it
# there. The data file LUMI.DAT and the report files live beside the
# installed program, never in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lumi lumi-print
home="${LUMI_HOME:-$HOME/lumi}"
mkdir -p "$home"
for prog in lumi-print lumi; do
  install -m 0755 "build/$prog" "$home/$prog.new"
  mv -f "$home/$prog.new" "$home/$prog"
done
exec "$home/lumi" "$@"
