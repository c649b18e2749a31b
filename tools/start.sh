#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh run
cmake --preset linux >/dev/null
cmake --build --preset linux --target nuberaponuka
exec build/linux/app/nuberaponuka
