#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build, the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a bounded time
# (FUZZ_SECONDS per target, 60 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh --test
tools/format-check.sh
tools/build.sh
# Window tests run without a display and measure text in a font every machine has.
export QT_QPA_PLATFORM=offscreen
# A test that hangs fails on its own instead of holding up the whole run.
ctest --test-dir build --output-on-failure --no-tests=error --timeout 600 -j "$(nproc)"
tools/sanitize.sh
tools/fuzz.sh "${FUZZ_SECONDS:-60}"
tools/package.sh --check
