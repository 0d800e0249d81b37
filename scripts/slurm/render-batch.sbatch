#!/usr/bin/env bash
# Renders a large batch of statement jobs as a Slurm array job: every array
# task renders one shard of the job list on one node, with as many worker
# processes as the task has CPUs, and writes its manifest beside the PDFs.
#
# Submit (LIST: job file paths, one a line; OUT: the output folder, on a file
# system every node sees; array ids are shard numbers and start at 0):
#
#   sbatch --array=0-3 scripts/slurm/render-batch.sbatch LIST OUT
#   sbatch --array=0-63 --cpus-per-task=16 scripts/slurm/render-batch.sbatch LIST OUT
#
# Check the batch when all tasks have ended (exit status 0 only when every job
# of LIST is in exactly one shard's manifest and rendered):
#
#   mailsheet-render --jobs-from LIST --merge-manifests OUT
#
# or let Slurm run the check after the array (JOBID: the array's job id):
#
#   sbatch --dependency=afterany:JOBID --wrap "mailsheet-render --jobs-from LIST --merge-manifests OUT"
#
# Re-run some tasks of a batch (a failed or cancelled one, here task 2 of 4):
# MAILSHEET_SHARDS gives the batch's shard count, since an array of one task
# would otherwise count as a batch of one shard; options after OUT go to
# mailsheet-render, and --skip-existing keeps the PDFs already rendered whole.
#
#   MAILSHEET_SHARDS=4 sbatch --array=2 scripts/slurm/render-batch.sbatch LIST OUT --skip-existing
#
# Environment:
#   MAILSHEET_RENDER  the program (default: mailsheet-render on PATH)
#   MAILSHEET_SHARDS  the batch's shard count (default: the array's task count)
#   MAILSHEET_JOBS_LIST, MAILSHEET_OUT  LIST and OUT when not given as arguments
#
#SBATCH --job-name=mailsheet-render
#SBATCH --nodes=1
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=4
#SBATCH --output=mailsheet-render-%A_%a.log
set -euo pipefail

die() { echo "render-batch: $*" >&2; exit 2; }

list=${1:-${MAILSHEET_JOBS_LIST:-}}
out=${2:-${MAILSHEET_OUT:-}}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
[ -n "$list" ] || die "no job list: give LIST OUT as arguments or set MAILSHEET_JOBS_LIST"
[ -n "$out" ] || die "no output folder: give LIST OUT as arguments or set MAILSHEET_OUT"
[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || die "not an array task: submit with sbatch --array=0-N"
program=${MAILSHEET_RENDER:-mailsheet-render}

mkdir -p -- "$out"
args=(--jobs-from "$list" -o "${out%/}/" -j "${SLURM_CPUS_PER_TASK:-1}" -q)
if [ -n "${MAILSHEET_SHARDS:-}" ]; then
  [[ $MAILSHEET_SHARDS =~ ^[1-9][0-9]*$ ]] || die "MAILSHEET_SHARDS is not a count: $MAILSHEET_SHARDS"
  [ "$SLURM_ARRAY_TASK_ID" -lt "$MAILSHEET_SHARDS" ] \
    || die "array task $SLURM_ARRAY_TASK_ID is past the batch's $MAILSHEET_SHARDS shards"
  args+=(--shard "$SLURM_ARRAY_TASK_ID/$MAILSHEET_SHARDS")
  shards=$MAILSHEET_SHARDS
else
  # mailsheet-render takes the shard from the SLURM_ARRAY_* variables.
  shards=${SLURM_ARRAY_TASK_COUNT:-1}
fi

# A task re-run without MAILSHEET_SHARDS would render the whole list as a
# batch of its own next to the first one's manifests; refuse that.
shopt -s nullglob
for manifest in "${out%/}"/manifest-*-of-*.jsonl; do
  counted=${manifest##*-of-}
  counted=${counted%.jsonl}
  [ "$counted" = "$shards" ] \
    || die "$out holds a batch of $counted shards; set MAILSHEET_SHARDS=$counted to re-run its tasks"
done
shopt -u nullglob

echo "render-batch: array task $SLURM_ARRAY_TASK_ID of $shards shards on $(hostname -s), -j ${SLURM_CPUS_PER_TASK:-1}" >&2
exec "$program" "${args[@]}" "$@"
