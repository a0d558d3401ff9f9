#!/usr/bin/env bash
# From a fresh machine: installs what is missing, builds, and starts Arborel.
# Arguments are passed to the program (e.g. --browser, --data-dir DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/arborel-desktop "$@"
