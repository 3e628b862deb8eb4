#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a bounded time
# (FUZZ_SECONDS per target, 60 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
tools/build.sh
# Window tests run without a display and measure text in a font every machine has.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"
tools/sanitize.sh
tools/fuzz.sh "${FUZZ_SECONDS:-60}"
