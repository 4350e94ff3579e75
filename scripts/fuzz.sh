#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset), writes their seed corpora and
# runs each target for a while, starting from the corpus committed for it.
#
# Usage: scripts/fuzz.sh [ci | seconds-per-target] [target ...]
#        scripts/fuzz.sh --minimise [target ...]
#   ci                  the default (what CI runs): each target for its time
#                       in fuzz/ci-seconds.txt (a target not listed there
#                       gets 30 s)
#   seconds-per-target  every target that long, e.g. 600 for a long run
#   target              only these (names as in build/fuzz/fuzz/targets.txt)
#   --minimise          no fuzzing: merges the committed corpus, the seeds and
#                       what runs found in build/fuzz/corpus/<target>/ into a
#                       fresh, minimal fuzz/corpus/<target>/, ready to commit
#
# Every target starts from fuzz/corpus/<target>/ (committed, read only: a
# fresh clone starts where the last long campaign levelled off), its seeds
# and tests/regressions/<target>/, each used when present. New inputs go to
# build/fuzz/corpus/<target>/ and are kept between runs; crashes, leaks and
# timeouts are written to build/fuzz/findings/<target>/ and make the script
# fail. Each run's log is build/fuzz/logs/<target>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-ci}"
shift || true
case "$mode" in
  ci|--minimise) ;;
  ''|*[!0-9]*) echo "expected ci, --minimise or a number of seconds: $mode" >&2; exit 2 ;;
esac

scripts/setup.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=build/fuzz
bin="$build/fuzz"
"$bin/make_fuzz_seeds" "$build/seeds"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < "$bin/targets.txt"
fi

# Seconds a target gets in a CI run: "target seconds" lines.
ci_seconds() {
  local seconds
  seconds=$(awk -v t="$1" '$1 == t { print $2 }' fuzz/ci-seconds.txt 2>/dev/null)
  echo "${seconds:-30}"
}

# Folders a target reads besides its own growing corpus.
inputs_of() {
  local target=$1
  local folder
  for folder in "fuzz/corpus/$target" "$build/seeds/$target" "tests/regressions/$target"; do
    [ -d "$folder" ] && echo "$folder"
  done
  return 0
}

mkdir -p "$build/logs"
if [ "$mode" = --minimise ]; then
  for target in "${targets[@]}"; do
    [ -n "$target" ] || continue
    fresh=$(mktemp -d)
    mapfile -t inputs < <(inputs_of "$target")
    [ -d "$build/corpus/$target" ] && inputs+=("$build/corpus/$target")
    "$bin/$target" -merge=1 "$fresh" "${inputs[@]}" >"$build/logs/$target.merge.log" 2>&1 || {
      echo "merging $target failed: see $build/logs/$target.merge.log" >&2
      rm -rf "$fresh"
      exit 1
    }
    rm -rf "fuzz/corpus/$target"
    mkdir -p fuzz/corpus
    mv "$fresh" "fuzz/corpus/$target"
    chmod 755 "fuzz/corpus/$target"
    echo "$target: $(find "fuzz/corpus/$target" -type f | wc -l) inputs, $(du -sk "fuzz/corpus/$target" | cut -f1) KiB"
  done
  exit 0
fi

mkdir -p "$build/logs" "$build/tmp"
# Targets that need files keep them here: libFuzzer ends a timed run without
# running exit handlers, so their scratch files stay behind.
export TMPDIR="$PWD/$build/tmp"
failed=()
for target in "${targets[@]}"; do
  [ -n "$target" ] || continue
  seconds=$mode
  [ "$mode" = ci ] && seconds=$(ci_seconds "$target")
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  log="$build/logs/$target.log"
  echo "== $target: ${seconds}s"
  mapfile -t inputs < <(inputs_of "$target")
  # Memory: 2 GiB resident for every target. The .crp reader takes in files
  # of a few KiB that announce images of up to 16 MiB and copies every block
  # once for each entry that uses it; no single allocation it makes for such
  # a file needs more than about 50 MiB (a 16 MiB image, the record arrays of
  # a directory of that size), so a larger one is a finding too.
  limits=(-rss_limit_mb=2048)
  [ "$target" = fuzz_read_crp ] && limits+=(-malloc_limit_mb=128)
  # The picture readers are given sides of at most 1100 x 1100: the picture
  # (5 MiB), its inflated PNG data (10 MiB at 16 bits a channel) or the JPEG
  # decoder's planes stay far below 64 MiB, so a larger allocation is a find.
  case "$target" in *_picture) limits+=(-malloc_limit_mb=64) ;; esac
  # New finds go to the first folder, the corpus of this checkout; the
  # others are only read.
  if "$bin/$target" "$corpus" "${inputs[@]}" \
      -max_total_time="$seconds" -timeout=10 "${limits[@]}" -print_final_stats=1 \
      -artifact_prefix="$findings/" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | tail -2 | sed 's/^/   /'
  else
    echo "   FAILED: see $log and $findings/" >&2
    tail -25 "$log" >&2
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz targets with findings: ${failed[*]}" >&2
  exit 1
fi
echo "all fuzz targets ran clean"
