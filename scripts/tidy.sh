#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy) over every source file under
# src/ but the tests, on as many cores as there are, and fails on any
# finding. Uses the normal build's compile commands (configuring build/ when
# it has none).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/compile_commands.json ]; then
  cmake -S . -B build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
fi
# Clang reads the texts as UTF-8 only; which bytes they become does not
# matter to the checks.
commands="$(mktemp -d)"
trap 'rm -rf "$commands"' EXIT
sed 's/ -fexec-charset=CP932//g' build/compile_commands.json >"$commands/compile_commands.json"
run-clang-tidy -quiet -j"${LUMI_TIDY_JOBS:-$(nproc)}" -p "$commands" "$PWD/src/.*(?<!_test)\\.cc\$"
