#!/usr/bin/env bash
# Installs what building and running lumi and lumi-data needs on Debian,
# when missing; with "test", also what the tests need (among them a CUPS
# scheduler and the cups-pdf printer the printing tests start a private
# copy of).
set -euo pipefail
# Building: the compiler; for lumi-data CLI11, libcsv, Boost.Math, SQLite
# and the spreadsheet and compression libraries; Pango, Cairo and
# the CUPS library for the printer's renderer, lumi-print. Running: lp
# (CUPS' client) and the renderer's font.
pkgs=(g++ cmake make pkg-config libcli11-dev libcsv-dev
  libpango1.0-dev libcairo2-dev libcups2-dev cups-client fonts-ipafont-gothic
  libboost-math-dev libsqlite3-dev libxlsxwriter-dev libzip-dev libexpat1-dev
  libzstd-dev)
# Testing: GoogleTest and Google Benchmark (never needed to build the
# programs), clang-format for the format check, Ninja for the test builds,
# and the tools the tests run.
if [ "${1:-}" = test ]; then
  pkgs+=(libgtest-dev libbenchmark-dev clang-format ninja-build faketime tmux util-linux locales cups
    printer-driver-cups-pdf ghostscript poppler-utils strace
    libpng-dev chromium libreoffice-calc-nogui)
fi
need=()
for p in "${pkgs[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || need+=("$p")
done
if ((${#need[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${need[@]}"
fi
