#!/usr/bin/env bash
# Builds the libFuzzer targets (clang++, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs them:
#   scripts/fuzz.sh [--fast] [TARGET[,TARGET...]|all] [SECONDS]    (default: all 30)
# TARGET is job (job file to checked PDF), bitmap, ini, manifest, job_list,
# command_line or pdf_loader; "all" runs them all at once. Inputs found to
# reach new code are kept in build-fuzz/corpus/TARGET/ for the next run (the
# seeds in fuzz/corpus/ are never changed); an input that fails is written to
# build-fuzz/findings/ and the script exits 1. Rerun one with
#   build-fuzz/fuzz/fuzz_TARGET build-fuzz/findings/FILE
# --fast is for long runs: the targets are built in build-fuzz-fast/ with -O2
# and UBSan only (no AddressSanitizer, no leak scans), each runs as 2 processes
# (one per core) on the shared corpus, and every input they add is then
# replayed through the ASan+UBSan build, so memory errors are still caught.
# It prints inputs per second overall, per process and per CPU-second.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
fast=0
if [ "${1:-}" = --fast ]; then
  fast=1
  shift
fi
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

# The presets fuzz (build-fuzz/: clang++, ASan and UBSan, -O1 and line tables
# only, a quick build that still names file and line) and fuzz-fast
# (build-fuzz-fast/: what the fuzzer gains there is inputs per second, so
# -O2, and of the sanitizers only UBSan, which costs little) of
# CMakePresets.json.
dir=build-fuzz
[ -f "$dir/CMakeCache.txt" ] || cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2
fastdir=build-fuzz-fast
if ((fast)); then
  [ -f "$fastdir/CMakeCache.txt" ] || cmake --preset fuzz-fast >/dev/null
  cmake --build --preset fuzz-fast -j2
fi

# A smaller quarantine than the default 256 MB: far fewer page faults per
# input, and a freed block still waits through many allocations.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:quarantine_size_mb=64
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen

# An input that takes more than 20 s is a finding (a hang, most likely),
# written to the findings like a crash, instead of holding the run for
# libFuzzer's default 20 minutes.
options() {
  printf -- '-timeout=20 '
  case "$1" in
    job) echo "-max_len=1024 -dict=fuzz/job.dict" ;;
    bitmap) echo "-max_len=4096" ;;
    ini) echo "-max_len=1024 -dict=fuzz/ini.dict" ;;
    manifest) echo "-max_len=4096 -dict=fuzz/manifest.dict" ;;
    job_list) echo "-max_len=1024" ;;
    command_line) echo "-max_len=512 -dict=fuzz/command_line.dict" ;;
    pdf_loader) echo "-max_len=8192" ;;
  esac
}

mkdir -p "$dir/findings" "$dir/logs"
root=$PWD
cpu_seconds() { # user + system seconds of this shell's finished children
  # times itself runs here, not in $(...) or a pipe: a subshell has no children.
  times >"$stamp.times"
  tail -n 1 "$stamp.times" | awk '{ for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } } END { printf "%.2f", s }'
}
stamp=$(mktemp)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
cpu_seconds >"$stamp.before"
cpu_before=$(cat "$stamp.before")
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$dir/corpus/$t"
  if ((fast)); then
    # -jobs writes each process's log as fuzz-N.log in the working folder.
    rm -rf "$dir/logs/$t-fast"
    mkdir -p "$dir/logs/$t-fast"
    # shellcheck disable=SC2046
    (cd "$dir/logs/$t-fast" && exec "$root/$fastdir/fuzz/fuzz_$t" -jobs=2 -workers=2 -detect_leaks=0 \
      -max_total_time="$seconds" -keep_seed=1 -print_final_stats=1 $(options "$t" | sed "s|-dict=|-dict=$root/|") \
      -artifact_prefix="$root/$dir/findings/$t-" "$root/$dir/corpus/$t" "$root/fuzz/corpus/$t" \
      >"$root/$dir/logs/$t.log" 2>&1) &
  else
    # shellcheck disable=SC2046
    "$dir/fuzz/fuzz_$t" -max_total_time="$seconds" -keep_seed=1 -print_final_stats=1 $(options "$t") \
      -artifact_prefix="$dir/findings/$t-" "$dir/corpus/$t" "fuzz/corpus/$t" >"$dir/logs/$t.log" 2>&1 &
  fi
  pids+=($!)
done

status=0
total=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ((fast)); then
    wait "${pids[$i]}" || true
    # -jobs may return 0 after a process failed: its log tells.
    logs=("$dir/logs/$t-fast"/fuzz-*.log)
    runs=$(cat "${logs[@]}" 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{ s += $1 } END { print s + 0 }') || true
    total=$((total + ${runs:-0}))
    if ! [ -f "${logs[0]}" ] || grep -qE '^==[0-9]+==|invariant broken|runtime error|Test unit written' "${logs[@]}"; then
      status=1
      echo "fuzz_$t: FINDING (logs: $dir/logs/$t.log, $dir/logs/$t-fast/)"
      grep -hE 'ERROR|invariant broken|runtime error|Test unit written' "${logs[@]}" | head -20 || true
    else
      echo "fuzz_$t: no finding in ${seconds} s (${runs} inputs, 2 processes)"
    fi
    awk -v n="$runs" -v s="$seconds" 'BEGIN { printf "fuzz_%s: %.0f inputs/s overall, %.0f per process\n", "'"$t"'", n / s, n / s / 2 }'
  elif wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/logs/$t.log")
    echo "fuzz_$t: no finding in ${seconds} s (${runs:-?} inputs)"
  else
    status=1
    echo "fuzz_$t: FINDING (log: $dir/logs/$t.log)"
    grep -E 'ERROR|invariant broken|runtime error|Test unit written' "$dir/logs/$t.log" | head -20 || true
  fi
done
cpu_seconds >"$stamp.after"
cpu_after=$(cat "$stamp.after")
awk -v a="$cpu_before" -v b="$cpu_after" -v n="$total" 'BEGIN {
  printf "fuzzing took %.1f CPU seconds", b - a
  if (n > 0 && b > a) printf " (%.0f inputs per CPU-second)", n / (b - a)
}'
echo "; load average $load_before before, $(cut -d' ' -f1-3 /proc/loadavg) after"

if ((fast)); then
  # The fast build has no AddressSanitizer: every input the run added goes
  # through the ASan+UBSan build once (-runs=0 runs the given inputs and stops).
  for t in "${targets[@]}"; do
    replay=$(mktemp -d)
    find "$dir/corpus/$t" -type f -newer "$stamp" -exec cp {} "$replay/" \;
    added=$(find "$replay" -type f | wc -l)
    # shellcheck disable=SC2046
    if ((added == 0)) || "$dir/fuzz/fuzz_$t" -runs=0 $(options "$t") -artifact_prefix="$dir/findings/$t-" "$replay" \
      >"$dir/logs/$t-replay.log" 2>&1; then
      echo "fuzz_$t: the $added new inputs replayed under ASan+UBSan without a finding"
    else
      status=1
      echo "fuzz_$t: FINDING in the ASan+UBSan replay (log: $dir/logs/$t-replay.log)"
      grep -E 'ERROR|invariant broken|runtime error|Test unit written' "$dir/logs/$t-replay.log" | head -20 || true
    fi
    rm -rf "$replay"
  done
fi
rm -f "$stamp" "$stamp".*
exit $status
