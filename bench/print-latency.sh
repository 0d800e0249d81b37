#!/usr/bin/env bash
# How long one print job takes, from starting mailsheet on the sample job to
# its exit once CUPS reports the job completed, on the test printer of a CUPS
# scheduler of its own (scripts/test-cups.sh; the machine's printing is not
# touched). Prints each run and the median of RUNS (10), with the 100 ms the
# launcher's timer waits before the job starts shown apart from the rest.
#
#   bench/print-latency.sh [PROGRAM [RUNS]]   PROGRAM: build-bench/apps/mailsheet
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build-bench/apps/mailsheet}")
runs=${2:-10}
timer_ms=100 # TfrmMailsheet::kTimerIntervalMs
[ -x "$program" ] || { echo "no program $program (cmake --build build-bench --target mailsheet)" >&2; exit 1; }

work=$(mktemp -d /tmp/ms-bench-XXXXXX)
cups=$work/cups
cleanup() { scripts/test-cups.sh stop "$cups" >/dev/null 2>&1 || true; rm -rf -- "$work"; }
trap cleanup EXIT
scripts/test-cups.sh start "$cups"
eval "$(scripts/test-cups.sh env "$cups")"

# The program in a folder of its own, with its settings and picture folder.
mkdir -p "$work/app/pic" "$work/jobs" "$work/state"
cp "$program" "$work/app/mailsheet"
printf '[Statement]\nFirmWebAddress=www.example.com.cn\nServicePhone=400-000-0000\n' >"$work/app/mailsheet.ini"
export QT_QPA_PLATFORM=offscreen XDG_STATE_HOME=$work/state XDG_RUNTIME_DIR=$work
unset LPDEST PRINTER DISPLAY WAYLAND_DISPLAY

one_run() {
  local job=$work/jobs/statement-$1.job start end
  cp examples/statement.job "$job"
  start=$(date +%s%N)
  "$work/app/mailsheet" "$job" /FieldSeparator, /TextQualifier@
  end=$(date +%s%N)
  [ ! -e "$job" ] || { echo "run $1: the job file was not deleted" >&2; exit 1; }
  echo $(((end - start) / 1000000))
}

one_run warmup >/dev/null # page cache, the scheduler's first job
times=()
for i in $(seq 1 "$runs"); do
  times+=("$(one_run "$i")")
done
printed=$(find "$cups/pdf" -name 'job_*.pdf' | wc -l)
[ "$printed" -eq $((runs + 1)) ] || { echo "$printed PDFs printed for $((runs + 1)) runs" >&2; exit 1; }

median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : int((a[NR/2]+a[NR/2+1])/2)}')
echo "runs (ms): ${times[*]}"
echo "one print job, median of $runs: ${median} ms = ${timer_ms} ms timer + $((median - timer_ms)) ms the rest"
