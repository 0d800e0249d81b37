#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs them:
#   scripts/fuzz.sh [TARGET[,TARGET...]|all] [SECONDS]    (default: all 30)
# TARGET is job (job file to checked PDF), bitmap, ini, manifest, job_list,
# command_line or pdf_loader; "all" runs them all at once. Inputs found to
# reach new code are kept in build-fuzz/corpus/TARGET/ for the next run (the
# seeds in fuzz/corpus/ are never changed); an input that fails is written to
# build-fuzz/findings/ and the script exits 1. Rerun one with
#   build-fuzz/fuzz/fuzz_TARGET build-fuzz/findings/FILE
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
which=${1:-all}
seconds=${2:-30}
case "$which" in
  all) targets=(job bitmap ini manifest job_list command_line pdf_loader) ;;
  *) IFS=, read -r -a targets <<<"$which" ;;
esac
for t in "${targets[@]}"; do
  case "$t" in
    job|bitmap|ini|manifest|job_list|command_line|pdf_loader) ;;
    *) echo "usage: fuzz.sh [TARGET[,TARGET...]|all] [SECONDS]; TARGET: job bitmap ini manifest job_list command_line pdf_loader" >&2
       exit 2 ;;
  esac
done

dir=build-fuzz
if [ ! -f "$dir/CMakeCache.txt" ]; then
  # -O1 and line tables only: a quick build that still names file and line.
  cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DMAILSHEET_FUZZ=ON -DMAILSHEET_SANITIZE=ON -DMAILSHEET_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target fuzzers -j2

# A smaller quarantine than the default 256 MB: far fewer page faults per
# input, and a freed block still waits through many allocations.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=64
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

options() {
  case "$1" in
    job) echo "-max_len=8192 -dict=fuzz/job.dict" ;;
    bitmap) echo "-max_len=4096" ;;
    ini) echo "-max_len=1024 -dict=fuzz/ini.dict" ;;
    manifest) echo "-max_len=4096 -dict=fuzz/manifest.dict" ;;
    job_list) echo "-max_len=1024" ;;
    command_line) echo "-max_len=512 -dict=fuzz/command_line.dict" ;;
    pdf_loader) echo "-max_len=8192" ;;
  esac
}

mkdir -p "$dir/findings" "$dir/logs"
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  # shellcheck disable=SC2046
  "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -keep_seed=1 -print_final_stats=1 $(options "$t") \
    -artifact_prefix="$dir/findings/$t-" "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$t.log")
    echo "fuzz_$t: no finding in ${seconds} s (${runs:-?} inputs)"
  else
    status=1
    echo "fuzz_$t: FINDING (log: $dir/logs/$t.log)"
    grep -E 'ERROR|invariant broken|runtime error|Test unit written' "$dir/logs/$t.log" | head -20 || true
  fi
done
exit $status
