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
# ARBOREL_FUZZ_JOBS (compile jobs, default 2).
#
# A run is repeatable: the corpus starts again from the seeds each time and
# libFuzzer draws from a fixed seed, so a run of the CI replays one made here
# (up to how far each gets in its time).
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:?usage: scripts/fuzz.sh TARGET SECONDS}"
seconds="${2:?usage: scripts/fuzz.sh TARGET SECONDS}"
seeds="${ARBOREL_FUZZ_SEEDS:-../shared/data}"
# A worktree sits one folder deeper than the repository.
if [ ! -d "$seeds" ] && [ -d "../../shared/data" ]; then seeds="../../shared/data"; fi
jobs="${ARBOREL_FUZZ_JOBS:-2}"

# Every target reads its own file, fuzz/TARGET_fuzz.cpp; the sources it needs
# are found by following its includes: a header brings its source of the same
# name and the sources named after it with a suffix (repository.hpp brings
# repository_persons.cpp...).
case "$target" in
  gedcom_reader | gedcom_import | form_reader | json_model | request_target | photo_detection) ;;
  *)
    echo "Cible de fuzzing inconnue : $target" >&2
    exit 2
    ;;
esac
libraries=(boost_json boost_url jpeg gif)
packages=(icu-uc icu-i18n libcrypto sqlite3 libpcre2-8 libzip zlib libpng libwebp libwebpdemux)

sources_of() {
  local -A seen=()
  local queue=("$@") file include header source
  while [ "${#queue[@]}" -gt 0 ]; do
    file="${queue[0]}"
    queue=("${queue[@]:1}")
    [ -n "${seen[$file]:-}" ] && continue
    seen[$file]=1
    case "$file" in src/*.cpp) echo "$file" ;; esac
    for include in $(sed -n 's/^#include "\(arborel\/[^"]*\)".*/\1/p' "$file"); do
      header="src/$include"
      [ -f "$header" ] && queue+=("$header")
      for source in "${header%.hpp}.cpp" "${header%.hpp}"_*.cpp; do
        [ -f "$source" ] && queue+=("$source")
      done
    done
  done
}
mapfile -t sources < <(sources_of "fuzz/${target}_fuzz.cpp" | sort)

if ! command -v clang++ >/dev/null 2>&1; then
  scripts/install-deps.sh
fi

out="build-fuzz/$target"
# Objects are shared by the targets: the first one built pays for the rest.
objects_folder="build-fuzz/objects"
rm -rf "$out/corpus"
mkdir -p "$objects_folder" "$out/corpus"
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -Isrc $(pkg-config --cflags "${packages[@]}"))

# Objects are rebuilt only when their source is newer (headers: touch the
# source), through the compiler cache of scripts/build.sh when there is one.
compiler=(clang++)
if command -v ccache >/dev/null 2>&1; then
  compiler=(ccache clang++)
  export CCACHE_BASEDIR="$PWD"
  export CCACHE_NOHASHDIR=1
fi
objects=()
pids=()
for source in "${sources[@]}" "fuzz/${target}_fuzz.cpp"; do
  object="$objects_folder/$(echo "$source" | tr '/' '_').o"
  objects+=("$object")
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ] || [ -n "$(find src -name '*.hpp' -newer "$object" -print -quit)" ]; then
    "${compiler[@]}" "${flags[@]}" -c "$source" -o "$object" &
    pids+=($!)
    if [ "${#pids[@]}" -ge "$jobs" ]; then
      wait "${pids[0]}"
      pids=("${pids[@]:1}")
    fi
  fi
done
for pid in "${pids[@]}"; do wait "$pid"; done
clang++ -fsanitize=fuzzer,address,undefined "${objects[@]}" $(pkg-config --libs "${packages[@]}") \
  "${libraries[@]/#/-l}" -o "$out/fuzzer"

# Seeds: the target's own small files of fuzz/seeds/; for the GEDCOM reader
# each sample GEDCOM file cut into pieces of 1 KiB (a run costs in proportion
# to its input, and a few records reach every path of the reader); for the
# whole import the records of each sample file in small files of their own,
# each with the file's header and about 1 KiB of records (the first 32 such
# pieces of a file: a few persons, families and notes each reach every path
# of the import, and pointers to records of other pieces are left dangling,
# as a damaged file has them).
gedcom_pieces() {
  awk -v prefix="$2" -v limit=1024 -v most=32 '
    function write_piece(name) {
      if (piece == "" || count >= most) return
      name = prefix sprintf("%02d", count++)
      printf "%s%s0 TRLR\n", header, piece > name
      close(name)
      piece = ""
    }
    function end_record() {
      if (header == "") header = record
      else if (record !~ /^0 TRLR/) {
        if (length(piece) + length(record) > limit) write_piece()
        piece = piece record
      }
      record = ""
    }
    FNR > 1 && /^0 / { end_record() }
    { record = record $0 "\n" }
    END { end_record(); write_piece() }
  ' "$1"
}
if [ -d "fuzz/seeds/$target" ]; then cp fuzz/seeds/"$target"/* "$out/corpus/"; fi
if [ -d "$seeds" ] && [[ "$target" == gedcom_* ]]; then
  while IFS= read -r -d '' file; do
    name="$(basename "$file")"
    case "$name" in
      *.ged)
        if [ "$target" = gedcom_reader ]; then
          split -b 1024 -d -a 5 "$file" "$out/corpus/seed-$name-"
        else
          gedcom_pieces "$file" "$out/corpus/seed-$name-"
        fi
        ;;
    esac
  done < <(find "$seeds" -type f -print0)
fi

# Files that a target writes (the import's throw-away profiles) go to a
# temporary folder of this run, in memory when the system offers one.
scratch="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi
TMPDIR="$(mktemp -d "$scratch/arborel-fuzz.XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
# With the default quarantine of freed memory (256 MiB) nearly every
# allocation touches fresh pages, which more than halves the runs of the
# import target (its inputs allocate and free much, SQLite's pages above all).
# 16 MiB holds what the last inputs freed: a use soon after a free is still
# caught.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The GEDCOM targets' inputs stay small (see the seeds); the other targets
# take whole files.
max_len=65536
if [[ "$target" == gedcom_* ]]; then max_len=4096; fi
"$out/fuzzer" -max_total_time="$seconds" -seed=1 -max_len="$max_len" -timeout=20 -rss_limit_mb=4096 \
  -artifact_prefix="$out/" -print_final_stats=1 "$out/corpus"
