#!/usr/bin/env bash
# Installs what is missing, builds both executables and runs every test: the main suite, the
# same suites under the sanitizers, and bounded fuzzing runs of the picture and settings readers.
# The tests build in build/linux (and build/linux-asan, build/fuzz); tools/start.sh's program
# builds apart from them, in build/run.
#
# Every suite runs whatever another one did, each test once: a test that passes only when run
# again is a race to find, not to hide. The run ends with a summary of the suites and a line
# "N passed, N failed" counting the tests of all of them (a suite that could not be built counts
# as one failure); it fails if anything failed. CTEST_PARALLEL_LEVEL sets the tests run at once
# (default: the processors this run may use).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test

jobs=${CTEST_PARALLEL_LEVEL:-$(nproc)}
summary=() # one line for each suite
passed=0
failed=0

# Configures and builds a preset; true when it built.
build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1"
}

# Runs a preset's tests and adds ctest's own figures to the totals.
# Usage: run_tests SUITE PRESET
run_tests() {
  local suite=$1 preset=$2 output status=0
  output=$(mktemp)
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$output" || status=$?
  # ctest: "96% tests passed, 2 tests failed out of 50"
  local figures
  figures=$(sed -n 's/^[0-9]*% tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\)$/\1 \2/p' \
    "$output" | tail -n 1)
  rm -f "$output"
  if [ -z "$figures" ]; then
    failed=$((failed + 1))
    summary+=("$suite: failed (ctest ended with $status and no count of tests)")
    return
  fi
  local failures total
  read -r failures total <<<"$figures"
  passed=$((passed + total - failures))
  failed=$((failed + failures))
  if [ "$status" -eq 0 ] && [ "$failures" -eq 0 ]; then
    summary+=("$suite: passed ($total tests)")
  else
    summary+=("$suite: failed ($failures of $total tests)")
  fi
}

# Usage: suite NAME PRESET [TEST_PRESET]   (no test preset: the suite is the build alone)
suite() {
  local name=$1 preset=$2 tests=${3:-}
  echo "=== $name"
  if ! build "$preset"; then
    failed=$((failed + 1))
    summary+=("$name: failed (the build of preset $preset)")
  elif [ -z "$tests" ]; then
    summary+=("$name: passed (built)")
  else
    run_tests "$name" "$tests"
  fi
}

# The Windows executable first: the main suite's Wine and packaging tests take it from there.
suite "windows executable" windows
suite main linux linux
suite sanitizers linux-asan linux-asan
suite fuzz fuzz fuzz

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
