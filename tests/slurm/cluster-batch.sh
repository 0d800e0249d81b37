#!/usr/bin/env bash
# A batch of 200 statements on a real one-node Slurm cluster (scripts/slurm/
# cluster.sh), through scripts/slurm/render-batch.sbatch as users submit it:
#
# 1. an array of 4 tasks renders the batch; the merge and check-batch.py both
#    find every job exactly once in the right shard's manifest, rendered whole;
# 2. the merge fails while a shard's manifest is missing;
# 3. three in four of shard 2's PDFs are removed, shard 2 is re-run with -j 1 and
#    cancelled with scancel while it renders; the PDFs left are all whole;
#    the task re-run with --skip-existing completes the batch and keeps the
#    PDFs that were never removed (same file, not written again).
#
#   cluster-batch.sh MAILSHEET_RENDER SOURCE_DIR
#
# Exits 77 (skipped) when Slurm is not installed.
set -euo pipefail

render=$(realpath "$1")
src=$(realpath "$2")
shards=4
count=200
# Transaction rows per statement. Shard 2's jobs are long (21 pages, some
# 50 ms each here), so its re-run at -j 1 takes seconds and is caught while it
# runs; the others are short to keep the test quick.
rows=8 heavy_rows=400

have() { command -v "$1" >/dev/null 2>&1 || [ -x "/usr/sbin/$1" ]; }
for p in sbatch squeue scancel scontrol sinfo slurmctld slurmd munged; do
  if ! have "$p"; then
    echo "SKIP: Slurm is not installed ($p missing; packages slurm-wlm and munge)"
    exit 77
  fi
done
for p in python3 qpdf pdfinfo pdftotext; do
  have "$p" || { echo "FAIL: $p is missing"; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "FAIL: the test cluster needs root"; exit 1; }

work=$(mktemp -d /tmp/mailsheet-slurm.XXXXXX)
# munged wants every folder above its socket open to all.
chmod 0755 "$work"
cluster=$work/cluster
out=$work/out
logs=$work/logs
list=$work/jobs.txt
mkdir -p "$logs"

cleanup() {
  "$src/scripts/slurm/cluster.sh" stop "$cluster" >/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  local f
  for f in "$logs"/*; do
    [ -e "$f" ] && { echo "--- $f"; tail -n 20 "$f"; }
  done
  [ -f "$cluster/slurmctld.log" ] && { echo "--- slurmctld.log"; grep -E 'error|Killing|cancel' "$cluster/slurmctld.log" | tail -n 20; }
  exit 1
}

"$src/scripts/slurm/cluster.sh" start "$cluster" || fail "the cluster did not start"
export SLURM_CONF=$cluster/slurm.conf
export MAILSHEET_RENDER=$render
unset MAILSHEET_SHARDS SLURM_ARRAY_TASK_ID SLURM_ARRAY_TASK_COUNT SLURM_ARRAY_TASK_MIN JOB_COMPLETION_INDEX

python3 "$src/tests/slurm/make-jobs.py" "$src" "$work/jobs" "$count" "$rows" "$heavy_rows" "$shards" 2 >"$list"
[ "$(wc -l <"$list")" -eq "$count" ] || fail "the job list has not $count lines"

batch_script=$src/scripts/slurm/render-batch.sbatch
submit() {  # submit ARRAY [render options...]: prints the job id
  local array=$1; shift
  sbatch --parsable --array="$array" --cpus-per-task=1 --chdir="$work" \
    --output="$logs/task-%A_%a.log" "$batch_script" "$list" "$out" "$@" | cut -d';' -f1
}

# Waits until JOBID has left the queue (at most 10 minutes), then prints one
# "TASK STATE EXITCODE" line per array task.
wait_job() {
  local id=$1 i
  for i in $(seq 1 3000); do
    [ -z "$(squeue -h -j "$id" -o '%i' 2>/dev/null)" ] && break
    sleep 0.2
  done
  [ -z "$(squeue -h -j "$id" -o '%i' 2>/dev/null)" ] || fail "job $id still queued after 10 minutes"
  scontrol -o show job "$id" \
    | sed -E 's/.*ArrayTaskId=([0-9]+).*JobState=([A-Z_]+).*ExitCode=([0-9:]+).*/\1 \2 \3/' | sort -n
}

merge() { "$render" --jobs-from "$list" --merge-manifests "$out" >"$logs/merge.txt" 2>&1; }

echo "== 1. array of $shards tasks over $count jobs (at ${SECONDS} s)"
id=$(submit "0-$((shards - 1))") || fail "sbatch refused the array"
states=$(wait_job "$id")
echo "$states"
expected=$(for ((t = 0; t < shards; t++)); do echo "$t COMPLETED 0:0"; done)
[ "$states" = "$expected" ] || fail "not every task completed with status 0"
merge || fail "the merge rejected the batch: $(cat "$logs/merge.txt")"
python3 "$src/tests/slurm/check-batch.py" --no-readers "$list" "$out" "$shards" || fail "check-batch found problems"
no_leftovers() {
  local leftovers
  leftovers=$(find "$out" -type f ! -name '*.pdf' ! -name "manifest-*-of-$shards.jsonl")
  [ -z "$leftovers" ] || fail "files other than PDFs and manifests in the output folder: $leftovers"
}
no_leftovers

echo "== 2. the merge fails while a shard's manifest is missing (at ${SECONDS} s)"
mv "$out/manifest-1-of-$shards.jsonl" "$work/manifest-1.saved"
if merge; then fail "the merge accepted a batch without shard 1"; fi
mv "$work/manifest-1.saved" "$out/manifest-1-of-$shards.jsonl"
merge || fail "the merge rejected the restored batch: $(cat "$logs/merge.txt")"

echo "== 3. shard 2 re-run, cancelled while it renders, then completed with --skip-existing (at ${SECONDS} s)"
mapfile -t shard2 < <(python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    print(json.loads(line)["output"])' "$out/manifest-2-of-$shards.jsonl")
[ "${#shard2[@]}" -eq $((count / shards)) ] || fail "shard 2 has ${#shard2[@]} PDFs"
removed=() kept=()
for ((i = 0; i < ${#shard2[@]}; i++)); do
  if ((i % 4)); then removed+=("${shard2[i]}"); else kept+=("${shard2[i]}"); fi
done
rm -f -- "${removed[@]}"
identity() { stat -c '%d:%i:%Y' -- "$@"; }
kept_before=$(identity "${kept[@]}")

present() {  # how many of the removed PDFs are back
  local n=0 f
  for f in "${removed[@]}"; do [ -e "$f" ] && n=$((n + 1)); done
  echo $n
}
id=$(MAILSHEET_SHARDS=$shards submit 2 --skip-existing) || fail "sbatch refused the re-run"
for i in $(seq 1 3000); do
  [ "$(present)" -ge 1 ] && break
  [ -z "$(squeue -h -j "$id" -o '%i' 2>/dev/null)" ] && break
  sleep 0.05
done
scancel "${id}_2"
states=$(wait_job "$id")
echo "$states"
back=$(present)
echo "cancelled with $back of ${#removed[@]} removed PDFs rendered again"
[[ $states =~ ^2\ CANCELLED\  ]] \
  || fail "task 2 was not cancelled while it ran (state: $states; $back of ${#removed[@]} PDFs back)"
((back < ${#removed[@]})) || fail "task 2 had rendered all its PDFs before it was cancelled"
for pdf in "${shard2[@]}"; do
  [ ! -e "$pdf" ] || qpdf --check "$pdf" >/dev/null 2>&1 || fail "a PDF left by the cancelled task is broken: $pdf"
done

id=$(MAILSHEET_SHARDS=$shards submit 2 --skip-existing) || fail "sbatch refused the second re-run"
states=$(wait_job "$id")
echo "$states"
[ "$states" = "2 COMPLETED 0:0" ] || fail "the re-run of task 2 did not complete"
merge || fail "the merge rejected the completed batch: $(cat "$logs/merge.txt")"
python3 "$src/tests/slurm/check-batch.py" "$list" "$out" "$shards" || fail "check-batch found problems after the re-run"
no_leftovers
[ "$(present)" -eq "${#removed[@]}" ] || fail "removed PDFs are still missing after the re-run"
[ "$(identity "${kept[@]}")" = "$kept_before" ] \
  || fail "--skip-existing wrote PDFs again that were whole and listed in the manifest"

echo "PASS: Slurm array batch of $count jobs in $shards shards (${SECONDS} s)"
