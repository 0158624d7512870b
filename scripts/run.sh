#!/usr/bin/env bash
# Builds lumi, installs it into a folder of its own ($LUMI_HOME, default
# ~/lumi) and starts it there. The data file LUMI.DAT and the report files
# live beside the installed program, never in the build tree.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target lumi
home="${LUMI_HOME:-$HOME/lumi}"
mkdir -p "$home"
install -m 0755 build/lumi "$home/lumi.new"
mv -f "$home/lumi.new" "$home/lumi"
exec "$home/lumi" "$@"
