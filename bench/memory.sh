#!/usr/bin/env bash
# Memory and speed of the real server on a generated tree of PERSONS persons,
# driven through HTTP (bench/memory.py): the import, every whole-tree view
# (cold, then warm with and without gzip), then CYCLES cycles of one edit
# followed by the graph, the map and the overview, reading the server's
# VmHWM and VmRSS from /proc after each step. A run stops (and says so) when
# the server passes RSS_LIMIT_MB.
#
# Several builds are measured in turn on the same file, for a comparison in
# one run (a build of main in another folder, for instance); PRELOAD runs the
# servers under another allocator.
#
#   bench/memory.sh [PERSONS] [CYCLES]               (defaults 100000, 10)
#   BUILDS="build ../before/build" RSS_LIMIT_MB=4000 bench/memory.sh
#   PRELOAD=/usr/lib/x86_64-linux-gnu/libjemalloc.so.2 bench/memory.sh
set -euo pipefail
cd "$(dirname "$0")/.."

PERSONS="${1:-100000}"
CYCLES="${2:-10}"
BUILDS="${BUILDS:-build}"
RSS_LIMIT_MB="${RSS_LIMIT_MB:-4000}"
PRELOAD="${PRELOAD:-}"
GENERATOR="${GEN_GEDCOM:-}"
if [ -z "$GENERATOR" ]; then
  for candidate in ../shared/tools/gen_gedcom.py ../../shared/tools/gen_gedcom.py; do
    [ -f "$candidate" ] && GENERATOR="$candidate" && break
  done
fi
[ -n "$GENERATOR" ] || { echo "gen_gedcom.py introuvable : donnez GEN_GEDCOM" >&2; exit 1; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
python3 "$GENERATOR" "$PERSONS" "$WORK/tree.ged" >/dev/null
echo "file: $PERSONS persons, $(($(stat -c %s "$WORK/tree.ged") / 1024 / 1024)) MB"

for build in $BUILDS; do
  [ -x "$build/arborel-serve" ] || { echo "$build/arborel-serve manque : lancez scripts/build.sh" >&2; exit 1; }
  echo "== $build${PRELOAD:+ (LD_PRELOAD=$PRELOAD)}; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  python3 bench/memory.py --build "$build" --gedcom "$WORK/tree.ged" --cycles "$CYCLES" \
    --rss-limit-mb "$RSS_LIMIT_MB" --preload "$PRELOAD"
done
