#!/usr/bin/env bash
# Builds the core, the settings, the command line and their tests with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/ (no window, no Python module: an instrumented
# module cannot load into the system's Python), warnings being errors, and runs the tests there.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIN_SANITIZE=ON \
    -DTESSARIN_WINDOW=OFF -DTESSARIN_PYTHON=OFF -DTESSARIN_WERROR=ON >/dev/null
cmake --build build-asan -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir build-asan --output-on-failure --timeout 900 -j "$(nproc)"
