#!/usr/bin/env bash
# Runs clang-tidy (root .clang-tidy) on the C++ files a change touches:
# those that differ from BASE, by default the merge base with origin/main
# (or main); when there is no such branch or HEAD is main itself (CI's fresh
# clone), the last landing: main before a merge commit (its second parent),
# else the previous commit. Needs build/compile_commands.json
# (scripts/build.sh). Any finding fails.
#
#   scripts/tidy.sh [BASE]
#
# Environment: ARBOREL_TIDY_JOBS (parallel files, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
base="${1:-}"
if [ -z "$base" ]; then
  base="$(git merge-base HEAD origin/main 2>/dev/null || git merge-base HEAD main 2>/dev/null || true)"
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base="$(git rev-parse -q --verify 'HEAD^2' || git rev-parse HEAD~1)"
  fi
fi
if [ ! -f build/compile_commands.json ]; then scripts/build.sh >/dev/null; fi
mapfile -d '' files < <(git diff -z --name-only --diff-filter=d "$base" -- '*.cpp' '*.hpp')
if [ "${#files[@]}" -eq 0 ]; then
  echo "clang-tidy : aucun fichier C++ modifié depuis $(git rev-parse --short "$base")"
  exit 0
fi
echo "clang-tidy : ${#files[@]} fichier(s) modifié(s) depuis $(git rev-parse --short "$base")"
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "${ARBOREL_TIDY_JOBS:-2}" clang-tidy -p build --quiet
