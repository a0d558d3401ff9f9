#!/usr/bin/env bash
# A mixed load on 127.0.0.1: CLIENTS clients for SECONDS seconds on a generated
# tree of PERSONS persons (person pages, searches, suggestions, the whole
# graph, person creations and edits, parent links, unions and events), while
# an assistant commits persons and events into the profile's database through
# its own SQLite connection. Every acknowledged write is read back at the end.
# Prints the latencies (p50, p90, p99, max) per kind of request; fails on any
# 5xx, any other unexpected answer, a request left without answer, or a lost
# write. The server and its data directory live only for the run.
#
#   bench/load.sh [CLIENTS] [SECONDS] [PERSONS] [OPTIONS]  (defaults 100, 60, 10000)
#   bench/load.sh 100 60 10000 --no-assistant-batches  (the options of bench/load/load.cpp)
#   BUILD=other-build-folder SEED=3 bench/load.sh
set -euo pipefail
cd "$(dirname "$0")/.."

CLIENTS="${1:-100}"
SECONDS_OF_LOAD="${2:-60}"
PERSONS="${3:-10000}"
SEED="${SEED:-1}"
BUILD="${BUILD:-build}"
PROGRAM="$BUILD/arborel-load"

[ -x "$PROGRAM" ] || { echo "$PROGRAM manque : lancez scripts/build.sh" >&2; exit 1; }

echo "before: $(cut -d' ' -f1-3 /proc/loadavg) (load averages 1, 5, 15 min)"
"$PROGRAM" --clients "$CLIENTS" --seconds "$SECONDS_OF_LOAD" --persons "$PERSONS" --seed "$SEED" "${@:4}"
