#!/usr/bin/env bash
# Peak resident memory of large jobs, against the bound of 4 x the job's size
# + 100 MB: preparation alone (bench_memory: job lines -> statement tables)
# and the whole mailsheet-render (report run, page model, PDF).
#
#     bench/memory.sh [--build DIR] [--limit-mb N] [--timeout S] [--keep DIR]
#
# Jobs: 40 MB of minimal records ("2" and "3" in turn, 8 million rows), 32 MB
# of line breaks (LF, 32 million empty lines: the most lines a job can have),
# and the statement of 10,000 rows from ../shared/bench/gen_job.py. Then the
# stages of the report run (page model, PDF in memory) of the statement and
# of 1 MB of minimal records (10,000 pages), to show what a page costs.
# Last, inputs that must not be read whole: /dev/zero as a job list (a line
# that never ends) and a settings file of 2 GB (sparse); both fail at once.
# A run is stopped when its resident memory passes --limit-mb (default 6000)
# or it takes longer than --timeout seconds (default 300), and reported so.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
limit_mb=6000
timeout_s=300
keep=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --limit-mb) limit_mb=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--limit-mb N] [--timeout S] [--keep DIR]" >&2; exit 2 ;;
  esac
done
if [ ! -x "$build/bench/bench_memory" ] || [ ! -x "$build/apps/mailsheet-render" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DMAILSHEET_BENCH=ON -DMAILSHEET_TESTS=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target mailsheet-render bench_memory
fi

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT

# minimal_job SIZE FILE: four lines before the records, then "2" and "3" in
# turn, SIZE bytes in all.
minimal_job() {
  [ -s "$2" ] || /usr/bin/python3 -c '
import sys
head = b"x\r\n0\r\n20261101\r\n20261130\r\n"
pair = b"\"2\"\r\n\"3\"\r\n"
size = int(sys.argv[1])
body = pair * ((size - len(head)) // len(pair))
open(sys.argv[2], "wb").write(head + body + b"\n" * (size - len(head) - len(body)))
' "$1" "$2"
}
minimal_job 40000000 "$work/minimal.job"
minimal_job 1000000 "$work/minimal-1mb.job"
[ -s "$work/breaks.job" ] || head -c 32000000 /dev/zero | tr '\0' '\n' >"$work/breaks.job"
[ -s "$work/rows10000.job" ] || /usr/bin/python3 ../shared/bench/gen_job.py --balances 5000 --trades 5000 --seed 77 \
  -o "$work/rows10000.job"

# Runs a command and prints "peak MiB, seconds" or why it was stopped. The
# command's own process is watched (the one /usr/bin/time starts).
measure() {
  local times="$work/time.txt" stopped="" start=$SECONDS child="" rss=0
  /usr/bin/time -f '%M %e %x' -o "$times" "$@" >"$work/out.txt" 2>"$work/err.txt" &
  local timer=$!
  while kill -0 "$timer" 2>/dev/null; do
    [ -n "$child" ] || child=$(awk '{print $1}' "/proc/$timer/task/$timer/children" 2>/dev/null || true)
    if [ -n "$child" ]; then
      rss=$(awk '/^VmRSS:/ {print int($2 / 1024)}' "/proc/$child/status" 2>/dev/null || echo 0)
      if [ "${rss:-0}" -gt "$limit_mb" ]; then
        stopped="stopped at ${rss} MiB resident after $((SECONDS - start)) s"
      elif [ $((SECONDS - start)) -gt "$timeout_s" ]; then
        stopped="stopped after ${timeout_s} s at ${rss} MiB resident"
      fi
      if [ -n "$stopped" ]; then
        kill "$child" 2>/dev/null || true
        wait "$timer" 2>/dev/null || true
        echo "$stopped"
        return
      fi
    fi
    sleep 0.2
  done
  wait "$timer" 2>/dev/null || true
  local kib secs status
  read -r kib secs status < <(tail -n 1 "$times") || true
  printf 'peak %d MiB, %s s, exit %s' $((kib / 1024)) "$secs" "$status"
  [ "$status" = 0 ] || printf ' (%s)' "$(head -c 200 "$work/err.txt" | tr '\n' ' ')"
  echo
}

for job in minimal breaks rows10000; do
  path="$work/$job.job"
  bytes=$(stat -c %s "$path")
  bound=$(( (4 * bytes + 100000000) / 1048576 ))
  echo "== $job.job: $bytes bytes, bound $bound MiB"
  echo "   preparation:      $(measure "$build/bench/bench_memory" "$path")"
  sed 's/^/     /' "$work/out.txt"
  echo "   mailsheet-render: $(measure "$build/apps/mailsheet-render" -q -o "$work/$job.pdf" "$path")"
  rm -f "$work/$job.pdf"
done

echo "== stages of the report run (bench_memory --through pdf)"
for job in rows10000 minimal-1mb; do
  echo "   $job.job: $(measure "$build/bench/bench_memory" --through pdf "$work/$job.job")"
  sed 's/^/     /' "$work/out.txt"
done

echo "== inputs read within their limits (mailsheet-render; both fail)"
echo "   --jobs-from /dev/zero: $(measure "$build/apps/mailsheet-render" -q --jobs-from /dev/zero -o "$work/zero")"
[ -e "$work/sparse-2gb.ini" ] || truncate -s 2G "$work/sparse-2gb.ini"
echo "   --config of 2 GB:      $(measure "$build/apps/mailsheet-render" -q --config "$work/sparse-2gb.ini" \
  -o "$work/sparse.pdf" "$work/rows10000.job")"
