#!/usr/bin/env bash
# Builds test programs with sanitizers, each kind in its own folder, and runs
# their tests; any report fails the test that made it.
#
#   scripts/sanitize.sh address   AddressSanitizer and UndefinedBehaviorSanitizer
#                                 (build-asan/): the storage, web and API tests
#   scripts/sanitize.sh thread    ThreadSanitizer (build-tsan/): the programs
#                                 whose tests share state between threads (web
#                                 servers, concurrent profile writers, the
#                                 application under load)
#
# Extra arguments go to cmake --build (-j3...). The native window is left
# out. ARBOREL_SANITIZE_BUILD_ONLY=1 builds without running.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:?usage: scripts/sanitize.sh address|thread [build arguments]}"
shift
# The compiler cache of scripts/build.sh.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
case "$kind" in
  address)
    folder=build-asan
    sanitizers=address,undefined
    programs=(storage web api)
    ;;
  thread)
    folder=build-tsan
    sanitizers=thread
    programs=(web storage app)
    ;;
  *)
    echo "Sanitiseur inconnu : $kind (address ou thread)" >&2
    exit 2
    ;;
esac
cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=Release -DARBOREL_SANITIZE="$sanitizers" \
  -DARBOREL_WINDOW=OFF "-DARBOREL_TEST_PROGRAMS=$(IFS=';'; echo "${programs[*]}")" >/dev/null
cmake --build "$folder" --target "${programs[@]/#/test_}" "$@"
if [ -n "${ARBOREL_SANITIZE_BUILD_ONLY:-}" ]; then exit 0; fi

suppressions="$PWD/scripts/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp"
cd "$folder"
ctest --output-on-failure --timeout 900 -j "$(nproc)"
