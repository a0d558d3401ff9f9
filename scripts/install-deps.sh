#!/usr/bin/env bash
# Installs every Debian package Arborel needs to build, run and test.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git
  # libraries of the system
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libsqlite3-dev sqlite3
  libicu-dev libpcre2-dev
  zlib1g-dev libzip-dev
  libssl-dev libcurl4-openssl-dev
  libjpeg62-turbo-dev libpng-dev libwebp-dev libgif-dev
  # native window
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-svg-dev libgl-dev
  # tests and benchmarks; clang and its sanitizer and libFuzzer runtimes for scripts/fuzz.sh
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev
  # the checks of CI: scripts/check-format.sh, scripts/tidy.sh
  clang-format clang-tidy
  xvfb xauth xdg-utils wrk
  # another genealogy program that reads our exported files back (tests only)
  gramps
)

# The API pages' scripts come from the npm registry; a machine whose Node.js
# already ships npm must not get Debian's npm on top of it (they conflict).
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for package in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installation des paquets manquants : ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The scripts of the interactive API pages (swagger-ui-dist, redoc), served by
# Arborel itself so that they work offline, and the validator of the API
# description used by the tests (@redocly/cli), from the npm registry as
# pinned by package-lock.json. Installed again only when the lock file changed.
cd "$(dirname "$0")/.."
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  echo "Installation des paquets npm (pages de l'API)" >&2
  npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
fi
