#!/usr/bin/env bash
# Installs what building and testing lumi and lumi-data needs on Debian,
# when missing.
set -euo pipefail
need=()
for p in g++ cmake make libcli11-dev libcsv-dev libgtest-dev libbenchmark-dev faketime tmux util-linux locales; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
