#!/usr/bin/env bash
# Configures and builds into build/, warnings being errors.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTESSARIN_WERROR=ON -DTESSARIN_PYTHON=ON >/dev/null
cmake --build build -j "$(nproc)"
