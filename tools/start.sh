#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. It builds in build/run, without
# the tests (they need more packages than running does); tools/test.sh builds in build/linux.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh run
cmake --preset run >/dev/null
cmake --build --preset run --target nuberaponuka
exec build/run/app/nuberaponuka
