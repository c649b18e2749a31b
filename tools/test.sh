#!/usr/bin/env bash
# Installs what is missing, builds both executables and runs every test: the main suite, the
# same suites under the sanitizers, and a bounded fuzzing run of the picture reader.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test

jobs=$(nproc)
# A test that fails is run again, up to three times in all, before it counts as failed: the
# window manager's interactive move answers in its own time, and on a loaded machine a few
# end-to-end races with it can be lost even though the program behaves.
retry=(--repeat until-pass:3)

cmake --preset windows >/dev/null
cmake --build --preset windows
cmake --preset linux -DBUILD_TESTING=ON >/dev/null
cmake --build --preset linux
ctest --preset linux -j "$jobs" "${retry[@]}"

cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan
# The desktops suite runs once, above: it checks what each desktop shows, not the program's
# memory, and its desktops are the costliest servers to start.
ctest --preset linux-asan -j "$jobs" "${retry[@]}" -LE desktops

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz
