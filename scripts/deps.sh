#!/usr/bin/env bash
# Installs what building lumi needs on Debian, when missing; with "test",
# also what its tests, benchmark and format check need.
set -euo pipefail
need=()
pkgs=(g++ cmake make)
if [ "${1:-}" = test ]; then
  pkgs+=(libgtest-dev libbenchmark-dev faketime tmux util-linux clang-format)
fi
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
