#!/usr/bin/env bash
# Checks the include graph and the formatting, builds the programs and runs
# every test twice: in a normal build, then in a build with AddressSanitizer
# and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
scripts/check-layers.sh
find src tests bench tools \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z |
  xargs -0 clang-format --dry-run -Werror
jobs="$(nproc)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLUMI_SANITIZE=ON >/dev/null
cmake --build build -j"$jobs"
cmake --build build-asan -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure
ctest --test-dir build-asan -j"$jobs" --output-on-failure
