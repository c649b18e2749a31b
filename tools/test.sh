#!/usr/bin/env bash
# Installs what is missing, builds both executables and runs every test: the main suite, the
# same suites under the sanitizers, and bounded fuzzing runs of the picture and settings readers.
# The tests build in build/linux (and build/linux-asan, build/fuzz); tools/start.sh's program
# builds apart from them, in build/run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test

jobs=$(nproc)
retried=() # tests that failed once and passed when run again, as "preset: name"
failed_twice=()

report() {
  local test
  for test in "${retried[@]}"; do echo "RETRIED: $test (passed on retry)"; done
  for test in "${failed_twice[@]}"; do echo "FAILED: $test (failed on retry too)"; done
  if [ ${#retried[@]} -eq 0 ] && [ ${#failed_twice[@]} -eq 0 ]; then echo "No test was retried."; fi
}
trap report EXIT

# The names in a build's list of the tests that failed in its last ctest run.
failed_tests() {
  local list=$1/Testing/Temporary/LastTestsFailed.log
  [ -f "$list" ] && cut -d: -f2- "$list"
  return 0
}

# A unit test runs once: it has no server to wait for, so a failure is a fault. An end-to-end
# test (a real X server, a window manager, Wine) that fails runs once more, and the run says so
# by name at the end: a test that needs its second run is a race still to find.
run_suite() {
  local preset=$1 build=build/$1
  ctest --preset "$preset" -j "$jobs" -L '^unit$'
  ctest --preset "$preset" -j "$jobs" -LE '^unit$' && return 0
  local first
  mapfile -t first < <(failed_tests "$build")
  [ ${#first[@]} -gt 0 ] || return 1 # ctest failed without a failing test to run again
  echo "Running again, once: ${first[*]}"
  local again=0
  ctest --preset "$preset" -j "$jobs" --rerun-failed || again=$?
  local still=()
  [ "$again" -eq 0 ] || mapfile -t still < <(failed_tests "$build")
  local test
  for test in "${first[@]}"; do
    if printf '%s\n' "${still[@]}" | grep -qxF -- "$test"; then
      failed_twice+=("$preset: $test")
    else
      retried+=("$preset: $test")
    fi
  done
  return "$again"
}

cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset linux >/dev/null
cmake --build --preset linux
run_suite linux

cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan
run_suite linux-asan

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
