#!/usr/bin/env bash
# Formats every C and C++ file of the tree by .clang-format in place: what tools/format-check.sh
# then passes.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.cc' '*.h' | xargs -0 clang-format -i
