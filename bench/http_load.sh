#!/usr/bin/env bash
# Requests per second of the HTTP server, measured with wrk on 127.0.0.1:
# GET /api/health, then GET /api/profiles (a listing of PROFILES profiles).
# Starts build/arborel-serve on a fresh data directory, and stops it at the end.
#
#   bench/http_load.sh [SECONDS] [CONNECTIONS] [THREADS]    (defaults 5, 32, 4)
#   BUILD=other-build-folder bench/http_load.sh
set -euo pipefail
cd "$(dirname "$0")/.."

DURATION="${1:-5}"
CONNECTIONS="${2:-32}"
THREADS="${3:-4}"
PROFILES="${PROFILES:-5}"
BUILD="${BUILD:-build}"
SERVER="$BUILD/arborel-serve"

command -v wrk >/dev/null || { echo "wrk manque : lancez scripts/install-deps.sh" >&2; exit 1; }
[ -x "$SERVER" ] || { echo "$SERVER manque : lancez scripts/build.sh" >&2; exit 1; }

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

"$SERVER" "$WORK/data" > "$WORK/port" 2> "$WORK/server.log" &
SERVER_PID=$!
for _ in $(seq 1 300); do
  [ -s "$WORK/port" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { cat "$WORK/server.log" >&2; exit 1; }
  sleep 0.05
done
PORT="$(head -n 1 "$WORK/port")"
[ -n "$PORT" ] || { echo "le serveur n'a pas démarré" >&2; exit 1; }
BASE="http://127.0.0.1:$PORT"

# The registry starts with one profile; add the others.
for i in $(seq 2 "$PROFILES"); do
  curl -sf -o /dev/null -H 'content-type: application/json' \
    -d "{\"name\":\"Profil $i\",\"description\":\"Profil de mesure\"}" "$BASE/api/profiles"
done

measure() {
  local path="$1"
  local output
  output="$(wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency "$BASE$path")"
  local rate latency errors
  rate="$(awk '/^Requests\/sec:/ {print $2}' <<<"$output")"
  latency="$(awk '/^ +99%/ {print $2}' <<<"$output")"
  errors="$(awk '/Non-2xx or 3xx responses:/ {print $5}' <<<"$output")"
  printf '%-16s %12s req/s   p99 %-10s non-2xx %s\n' "$path" "$rate" "$latency" "${errors:-0}"
}

echo "wrk: ${THREADS} threads, ${CONNECTIONS} connections, ${DURATION} s per route, $(nproc) cores"
measure /api/health
measure /api/profiles
