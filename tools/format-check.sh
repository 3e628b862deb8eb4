#!/usr/bin/env bash
# Fails when a C or C++ file of the tree differs from what .clang-format makes of it;
# tools/format-fix.sh rewrites them so.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.c' '*.cpp' '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror
