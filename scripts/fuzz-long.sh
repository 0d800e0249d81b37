#!/usr/bin/env bash
# Runs every fuzz target (or the ones named) for HOURS, all at once, then
# merges each target's corpus (libFuzzer -merge=1: the smallest set of inputs
# that keeps all the coverage found) into build-fuzz/corpus/TARGET/, where the
# next run, long or short, starts from:
#   scripts/fuzz-long.sh [--fast] HOURS [TARGET...]
# With --fast the targets run in the fast build, two processes each, and
# every input they add is replayed through the ASan+UBSan build (see
# scripts/fuzz.sh); the merge below runs in the ASan+UBSan build either way.
# Findings are in build-fuzz/findings/ as with scripts/fuzz.sh; the exit
# status is 1 when there is one.
set -uo pipefail
cd "$(dirname "$0")/.."
fast=()
if [ "${1:-}" = --fast ]; then
  fast=(--fast)
  shift
fi
hours=${1:?usage: fuzz-long.sh [--fast] HOURS [TARGET...]}
shift
targets=("$@")
((${#targets[@]})) || targets=(job bitmap ini manifest job_list command_line pdf_loader)
seconds=$(awk -v h="$hours" 'BEGIN { printf "%d", h * 3600 }')

status=0
scripts/fuzz.sh "${fast[@]}" "$(IFS=,; echo "${targets[*]}")" "$seconds" || status=1

export ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  rm -rf "$corpus.merged"
  mkdir -p "$corpus.merged"
  if build-fuzz/fuzz/fuzz_"$t" -merge=1 "$corpus.merged" "$corpus" "fuzz/corpus/$t" >"build-fuzz/logs/$t-merge.log" 2>&1; then
    rm -rf "$corpus"
    mv "$corpus.merged" "$corpus"
    echo "fuzz_$t: corpus merged to $(find "$corpus" -type f | wc -l) inputs"
  else
    echo "fuzz_$t: merge failed (log: build-fuzz/logs/$t-merge.log); corpus left as it was"
    status=1
  fi
done
exit $status
