#!/usr/bin/env bash
# Renders 1,000 generated jobs (5 balance + 10 transaction rows each) as 1, 2
# and 4 shards, the shards as separate mailsheet-render processes started
# together (as the tasks of a batch array would be on one machine), and prints
# the wall time of each split (median of the runs) and the 4-shard/2-shard
# ratio. Each split is run two ways:
#   cores  -j sized so that all shards together run one worker per core
#          (-j cores/N, at least 1): the machine does the same work with the
#          same number of workers, so any difference is the cost of sharding
#          itself (a start per shard, each shard reading the whole list);
#   j1     every shard -j 1: the way a batch array with one core per task
#          runs; with more shards than cores the shards share the cores.
# After every run the shards' manifests are merged, so a run that lost a job
# fails the benchmark. The CPU time (user + system of all processes) shows
# what sharding costs even where other work on the machine makes the wall
# times of the same split differ from run to run.
#
#   bench/shards.sh [--program PATH] [--jobs N] [--runs R]
#
# Without --program the Release build in build-bench/ is built and used. The
# jobs come from the generator in ../shared/bench (run where it is).
set -euo pipefail
cd "$(dirname "$0")/.."

program=""
jobs=1000
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: bench/shards.sh [--program PATH] [--jobs N] [--runs R]" >&2; exit 2 ;;
  esac
done
if [ -z "$program" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j"$(nproc)" --target mailsheet-render >/dev/null
  program=build-bench/apps/mailsheet-render
fi
program=$(realpath "$program")
generator=$(realpath ../shared/bench/gen_job.py)
cores=$(nproc)

work=$(mktemp -d /tmp/mailsheet-shards.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$generator" --balances 5 --trades 10 --seed 1000 --count "$jobs" -o "$work/jobs" >/dev/null
find "$work/jobs" -name '*.job' | sort > "$work/jobs.list"
[ "$(wc -l < "$work/jobs.list")" -eq "$jobs" ] || { echo "the generator wrote no $jobs jobs" >&2; exit 1; }

# CPU seconds (user + system) of every process this shell has waited for
# (`times` run here, not in a subshell, which would count only its own).
children_cpu() {
  times > "$work/times"
  awk 'NR == 2 { gsub(/[ms]/, " "); print $1 * 60 + $2 + $3 * 60 + $4 }' "$work/times"
}

# measure SHARDS WORKERS: one run, all shards started together; prints the
# wall time from the first start to the last end and the CPU time of all.
measure() {
  local shards=$1 workers=$2 out="$work/out" pids=() start end i
  rm -rf "$out"
  children_cpu > "$work/cpu"
  start=$(date +%s.%N)
  for ((i = 0; i < shards; i++)); do
    "$program" --jobs-from "$work/jobs.list" --shard "$i/$shards" -j "$workers" -q -o "$out" 2>>"$work/errors" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || { echo "a shard of $shards failed:" >&2; cat "$work/errors" >&2; exit 1; }
  done
  end=$(date +%s.%N)
  "$program" --merge-manifests "$out" --jobs-from "$work/jobs.list" >/dev/null 2>>"$work/errors" \
    || { echo "the manifests of $shards shards are not complete:" >&2; cat "$work/errors" >&2; exit 1; }
  children_cpu > "$work/cpu-after"
  awk -v a="$start" -v b="$end" -v c0="$(cat "$work/cpu")" -v c1="$(cat "$work/cpu-after")" \
    'BEGIN { printf "%.3f %.3f\n", b - a, c1 - c0 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

workers_for() { # WAY SHARDS
  if [ "$1" = cores ] && [ $((cores / $2)) -ge 1 ]; then echo $((cores / $2)); else echo 1; fi
}

# The splits take turns within every round, so a machine that gets busier
# or quieter during the benchmark weighs on all of them alike.
declare -A wall=() cpu=()
for ((r = 0; r < runs; r++)); do
  for way in cores j1; do
    for shards in 1 2 4; do
      measure "$shards" "$(workers_for "$way" "$shards")" > "$work/measured"
      read -r w c < "$work/measured"
      wall[$way,$shards]+="$w "
      cpu[$way,$shards]+="$c "
    done
  done
done

echo "$jobs jobs, $cores cores, median of $runs runs; all shards of a split started together"
printf '%-6s %-22s %-22s %-22s %-9s %s\n' way "1 shard: wall (cpu) s" "2 shards" "4 shards" "4/2 wall" "4/2 cpu"
for way in cores j1; do
  declare -A mw=() mc=()
  line=""
  for shards in 1 2 4; do
    mw[$shards]=$(tr ' ' '\n' <<<"${wall[$way,$shards]}" | grep . | median)
    mc[$shards]=$(tr ' ' '\n' <<<"${cpu[$way,$shards]}" | grep . | median)
    line+=$(printf '%-22s ' "${mw[$shards]} (${mc[$shards]}) -j$(workers_for "$way" "$shards")")
  done
  printf '%-6s %s%-9.2f %.2f\n' "$way" "$line" "$(awk -v a="${mw[4]}" -v b="${mw[2]}" 'BEGIN { print a / b }')" \
    "$(awk -v a="${mc[4]}" -v b="${mc[2]}" 'BEGIN { print a / b }')"
  unset mw mc
done
