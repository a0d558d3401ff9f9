#!/usr/bin/env bash
# Time and memory of the GEDCOM export of a generated tree through HTTP:
# starts build/arborel-serve on a fresh data directory, imports a tree of
# PERSONS persons (../shared/tools/gen_gedcom.py), then asks for the plain
# and the zip export (living persons included), each three times. For each
# request: the wall time seen by curl, and the server's peak memory growth
# (VmHWM after the request minus VmRSS before it, the peak being reset just
# before through /proc/PID/clear_refs, which needs the server's owner).
# With BEFORE=other-build-folder, the same run is made first with that
# build's server, side by side, and the plain texts of both are compared
# (header date and time aside).
#
#   bench/export.sh [PERSONS]                    (default 100000)
#   BEFORE=/path/to/main/build bench/export.sh 100000
set -euo pipefail
cd "$(dirname "$0")/.."

PERSONS="${1:-100000}"
BUILD="${BUILD:-build}"
BEFORE="${BEFORE:-}"
GENERATOR="$(cd .. && pwd)/shared/tools/gen_gedcom.py"
[ -f "$GENERATOR" ] || GENERATOR="$(cd ../.. && pwd)/shared/tools/gen_gedcom.py"

WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then
    kill -TERM "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

python3 "$GENERATOR" "$PERSONS" "$WORK/tree.ged" >/dev/null

kib() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$SERVER_PID/status"; }
# The server's processor time (user and system) so far, in clock ticks.
ticks() { awk '{print $14 + $15}' "/proc/$SERVER_PID/stat"; }
# The peak of the server's anonymous memory (heap, not the mapped database)
# while `curl` with process id $1 runs, sampled every 10 ms, in KiB.
anon_peak() {
  local peak=0 value
  while kill -0 "$1" 2>/dev/null; do
    value="$(kib RssAnon)"
    [ "$value" -gt "$peak" ] && peak="$value"
    sleep 0.01
  done
  echo "$peak"
}

# run LABEL SERVER: one server, one import, three plain and three zip exports.
run() {
  local label="$1" server="$2"
  [ -x "$server" ] || { echo "$server manque" >&2; exit 1; }
  rm -rf "$WORK/data" "$WORK/port"
  "$server" "$WORK/data" > "$WORK/port" 2> "$WORK/server.log" &
  SERVER_PID=$!
  for _ in $(seq 1 300); do
    [ -s "$WORK/port" ] && break
    sleep 0.05
  done
  local base="http://127.0.0.1:$(head -n 1 "$WORK/port")"
  local profile
  profile="$(curl -sf "$base/api/profiles" | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["identifier"])')"
  curl -sf -o /dev/null -F "gedcom=@$WORK/tree.ged" "$base/api/profiles/$profile/import/gedcom"
  for format in ged zip; do
    for attempt in 1 2 3; do
      echo 5 > "/proc/$SERVER_PID/clear_refs"
      local before anon_before cpu_before seconds peak anon cpu
      before="$(kib VmRSS)"
      anon_before="$(kib RssAnon)"
      cpu_before="$(ticks)"
      curl -sf -o "$WORK/$label.$format" -w '%{time_total}' \
        "$base/api/profiles/$profile/export/gedcom?format=$format" > "$WORK/seconds" &
      anon="$(anon_peak $!)"
      wait $!
      seconds="$(cat "$WORK/seconds")"
      peak="$(kib VmHWM)"
      cpu="$(ticks)"
      printf '%-7s %-4s %d  %6.3f s  cpu %5.2f s  peak growth %4d MB (heap %4d MB)  %s bytes\n' "$label" "$format" \
        "$attempt" "$seconds" "$(echo "($cpu - $cpu_before) / $(getconf CLK_TCK)" | bc -l)" \
        $(((peak - before) / 1024)) $(((anon - anon_before) / 1024)) "$(stat -c %s "$WORK/$label.$format")"
    done
  done
  kill -TERM "$SERVER_PID"
  wait "$SERVER_PID" 2>/dev/null || true
  SERVER_PID=""
}

echo "$PERSONS persons, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$BEFORE" ]; then run before "$BEFORE/arborel-serve"; fi
run after "$BUILD/arborel-serve"
if [ -n "$BEFORE" ]; then
  # The header's date and time (lines 5 and 6) change from one second to the next.
  if cmp -s <(sed '5,6d' "$WORK/before.ged") <(sed '5,6d' "$WORK/after.ged"); then
    echo "plain texts: identical (header time aside)"
  else
    echo "plain texts: DIFFERENT"
  fi
fi
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
