#!/usr/bin/env bash
# Checks the lock annotations of base/thread_annotations.hpp (GUARDED_BY,
# REQUIRES...) with clang's -Wthread-safety: every source of storage/, where
# the annotated profile database and its stores live, is compiled by clang
# for its diagnostics only. Any finding fails. g++, which builds the
# program, ignores the annotations.
#
#   scripts/thread-safety.sh
#
# Environment: ARBOREL_THREAD_SAFETY_JOBS (parallel files, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1; then scripts/install-deps.sh; fi
packages=(icu-uc icu-i18n libcrypto sqlite3 libpcre2-8 libzip zlib)
flags=(-std=c++20 -fsyntax-only -Isrc $(pkg-config --cflags "${packages[@]}")
       -Wthread-safety -Werror)
mapfile -t sources < <(git ls-files 'src/arborel/storage/*.cpp')
echo "analyse des verrous : ${#sources[@]} fichier(s) de storage/"
printf '%s\0' "${sources[@]}" |
  xargs -0 -n 1 -P "${ARBOREL_THREAD_SAFETY_JOBS:-2}" clang++ "${flags[@]}"
