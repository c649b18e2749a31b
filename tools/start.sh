#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh run
cmake --preset linux -DBUILD_TESTING=OFF >/dev/null # the tests need more packages than running does
cmake --build --preset linux --target nuberaponuka
exec build/linux/app/nuberaponuka
