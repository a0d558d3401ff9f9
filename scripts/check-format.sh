#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format (root
# .clang-format) makes of it; `clang-format -i FILE` mends it.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.hpp' | xargs -0 -r clang-format --dry-run --Werror
