#!/usr/bin/env bash
# Checks the include graph and the formatting, builds the programs with
# every warning an error and runs every test twice: in a normal build, and
# in a build with AddressSanitizer and UndefinedBehaviorSanitizer; the
# thread pools' tests run a third time under ThreadSanitizer. The trees are
# built side by side, then the suites run side by side, longest tests
# first, so that the cores stay busy to the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="$(nproc)"
SECONDS=0
# When each step ended, for whoever wants to know where the time goes.
took() { echo "test.sh: $1 after ${SECONDS}s" >&2; }

scripts/deps.sh test
took "set-up"
scripts/check-layers.sh
find src tests bench tools \( -name '*.h' -o -name '*.cc' \) -print0 | sort -z |
  xargs -0 -P"$jobs" -n 16 clang-format --dry-run -Werror
took "layers and format"

# Runs the command in the background with its output in `log`; `finish`
# waits for it and shows the log, and fails as the command did. Each runs
# in a process group of its own, ended with the script whichever way it
# ends, its compilers and tests with it.
set -m
declare -A pid_of=() log_of=()
trap 'for p in "${pid_of[@]}"; do kill -- -"$p" 2>/dev/null || true; done' EXIT
start() {
  local name=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  "$@" >"$log" 2>&1 &
  pid_of[$name]=$!
  log_of[$name]=$log
}
finish() {
  local name=$1 rc=0
  wait "${pid_of[$name]}" || rc=$?
  if ((rc)) || [ "${2:-}" = show ]; then cat "${log_of[$name]}"; fi
  took "$name"
  if ((rc)); then
    echo "test.sh: $name failed" >&2
    exit "$rc"
  fi
}

# A tree made before keeps its generator; a new one gets Ninja.
configure() {
  local dir=$1
  shift
  local generator=()
  [ -f "$dir/CMakeCache.txt" ] || generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DLUMI_WERROR=ON "$@"
}
# The sanitizer trees build only what their tests need: the normal tree
# builds everything, the benchmark and the tools among it.
# Debug information is what costs most after the optimiser, and no test
# reads it: the normal tree goes without, and the sanitized one keeps the
# line tables its reports name.
# It builds at a lower priority: the sanitized suite is the longest, so its
# tree is to be ready first.
build_normal() {
  configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON &&
    nice -n 5 cmake --build build -j"$jobs"
}
build_asan() {
  configure build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DLUMI_SANITIZE=ON &&
    cmake --build build-asan -j"$jobs" --target lumi_tests lumi_engine_tests
}
build_tsan() {
  configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMI_TSAN=ON &&
    cmake --build build-tsan -j"$jobs" --target lumi_thread_tests
}
# CTest starts the tests that took longest last time first; a new tree
# starts from the durations kept in scripts/test-costs.txt. The two suites
# run at once and share the cores between them, the sanitized one, about
# twice as slow, taking two thirds: more tests at once than cores slows the
# ones that watch a clock.
run_suite() {
  local dir=$1 slots=$2
  local costs="$dir/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp scripts/test-costs.txt "$costs"
  fi
  ctest --test-dir "$dir" -j"$slots" --output-on-failure
}
normal_slots=$(((jobs + 2) / 3))
asan_slots=$((jobs - normal_slots > 0 ? jobs - normal_slots : 1))

# Each tree's tests start as soon as that tree is built: many of them wait
# on programs, terminals and clocks, and the compilers of the others use
# the cores they leave.
tree() {
  local name=$1 dir=$2 build=$3
  shift 3
  if $build >"$dir/test-build.log" 2>&1; then
    took "$name build"
  else
    cat "$dir/test-build.log"
    return 1
  fi
  "$@"
}
start "thread sanitizer" build-tsan/test-run.log tree "thread sanitizer" build-tsan build_tsan \
  build-tsan/lumi_thread_tests
start "sanitizer" build-asan/test-run.log tree sanitizer build-asan build_asan \
  run_suite build-asan "$asan_slots"
# clang-tidy (scripts/tidy.sh: no function too complex to read at once)
# reads the normal tree's compile commands, beside its tests, on a few
# cores and behind every test.
normal_suite_and_tidy() {
  local rc=0
  LUMI_TIDY_JOBS=4 nice -n 15 scripts/tidy.sh >build/tidy.log 2>&1 &
  local tidy=$!
  run_suite build "$normal_slots" || rc=$?
  if ! wait "$tidy"; then
    cat build/tidy.log
    echo "test.sh: clang-tidy found functions to split" >&2
    rc=1
  fi
  took "clang-tidy"
  return "$rc"
}
start "normal" build/test-run.log tree normal build build_normal normal_suite_and_tidy
finish "thread sanitizer" show
finish "normal" show
finish "sanitizer" show
