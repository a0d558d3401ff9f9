#!/usr/bin/env bash
# Builds a libFuzzer target of fuzz/ with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs it for a bounded time on a corpus
# seeded from the shared sample files. Any crash, leak or undefined
# behaviour fails the run (exit status non-zero).
#
#   scripts/fuzz.sh gedcom_reader 60
#
# Environment: ARBOREL_FUZZ_SEEDS (seed folder, default ../shared/data, or
# ../../shared/data from a worktree),
# ARBOREL_FUZZ_JOBS (compile jobs, default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:?usage: scripts/fuzz.sh TARGET SECONDS}"
seconds="${2:?usage: scripts/fuzz.sh TARGET SECONDS}"
seeds="${ARBOREL_FUZZ_SEEDS:-../shared/data}"
# A worktree sits one folder deeper than the repository.
if [ ! -d "$seeds" ] && [ -d "../../shared/data" ]; then seeds="../../shared/data"; fi
jobs="${ARBOREL_FUZZ_JOBS:-3}"

# The sources each target needs, beside its own file in fuzz/.
case "$target" in
  gedcom_reader)
    sources=(
      src/arborel/base/text.cpp
      src/arborel/base/unicode_case.cpp
      src/arborel/domain/partial_date.cpp
      src/arborel/importers/gedcom/gedcom_node.cpp
      src/arborel/importers/gedcom/gedcom_lines.cpp
      src/arborel/importers/gedcom/gedcom_dates.cpp
      src/arborel/importers/gedcom/gedcom_values.cpp
    )
    libraries=(libutf8proc icu-uc libcrypto)
    ;;
  *)
    echo "Cible de fuzzing inconnue : $target" >&2
    exit 2
    ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  scripts/install-deps.sh
fi

out="build-fuzz/$target"
mkdir -p "$out/objects" "$out/corpus"
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -Isrc $(pkg-config --cflags "${libraries[@]}"))

# Objects are rebuilt only when their source is newer (headers: touch the source).
objects=()
pids=()
for source in "${sources[@]}" "fuzz/$target.cpp"; do
  object="$out/objects/$(echo "$source" | tr '/' '_').o"
  objects+=("$object")
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ] || [ -n "$(find src -name '*.hpp' -newer "$object" -print -quit)" ]; then
    clang++ "${flags[@]}" -c "$source" -o "$object" &
    pids+=($!)
    if [ "${#pids[@]}" -ge "$jobs" ]; then
      wait "${pids[0]}"
      pids=("${pids[@]:1}")
    fi
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" $(pkg-config --libs "${libraries[@]}") -o "$out/fuzzer"

# Seeds: every sample file, and each GEDCOM file cut into pieces of 4 KiB
# so that the fuzzer starts from inputs it can mutate quickly.
if [ -d "$seeds" ]; then
  while IFS= read -r -d '' file; do
    name="$(basename "$file")"
    case "$name" in
      *.ged) split -b 4096 -d -a 4 "$file" "$out/corpus/seed-$name-" ;;
    esac
  done < <(find "$seeds" -type f -print0)
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$out/fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
