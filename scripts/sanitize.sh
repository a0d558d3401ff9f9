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
# out, and with it the tests that start the desktop program.
#
# Environment: ARBOREL_SANITIZE_BUILD_ONLY=1 builds without running;
# ARBOREL_SANITIZE_TESTS, a ctest regular expression, runs only the tests it
# matches; ARBOREL_TEST_JOBS, tests run at once (default: the processors).
#
# Under ThreadSanitizer every process of the run, test programs and the
# servers they start alike, writes its reports into one folder
# (build-tsan/sanitizer-reports/): a server started by a test may die of a
# report without that test noticing, so any report there fails the run too.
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
    excluded=()
    ;;
  thread)
    folder=build-tsan
    sanitizers=thread
    programs=(base web storage app)
    # The program runs about ten times slower: the limits a test sets on time
    # grow as much (tests/support/time_scale.hpp).
    export ARBOREL_TEST_TIME_SCALE=10
    # A refused import that the desktop program then opens needs that program
    # (left out here); the server killed during an import reads an archive of
    # 100,000 persons first, longer than a test may take under this sanitizer.
    # The sanitizer brings its own allocator: what glibc's keeps or gives back
    # is not there to test.
    excluded=(-E '^FullDiskSite\.RefusedImportGivesItsRoomBack$|^Points/KilledImport\.|^Allocator\.')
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
reports="$PWD/$folder/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:log_path=$reports/thread"
cd "$folder"
status=0
ctest --output-on-failure --timeout 900 -j "${ARBOREL_TEST_JOBS:-$(nproc)}" -R "${ARBOREL_SANITIZE_TESTS:-.}" \
  "${excluded[@]}" || status=$?
shopt -s nullglob
found=("$reports"/*)
if [ "${#found[@]}" -gt 0 ]; then
  echo "Rapports du sanitiseur (${#found[@]}) :" >&2
  cat "${found[@]}" >&2
  status=1
fi
exit "$status"
