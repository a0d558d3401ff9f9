#!/usr/bin/env bash
# Configures and builds Arborel in build/ (Release, warnings are errors).
# Extra arguments go to cmake --build.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths below the checkout are hashed relative to it, so every clone and work
# tree of the project shares one compiler cache.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# -Werror changes no object: builds with and without it share the cache. (An
# object cached by a build without it replays its warnings without failing;
# land.sh refuses any warning.)
export CCACHE_IGNOREOPTIONS=-Werror
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DARBOREL_WERROR=ON >/dev/null
cmake --build build "$@"
