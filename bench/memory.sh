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
# Then inputs that must not be read whole: /dev/zero as a job list (a line
# that never ends) and a settings file of 2 GB (sparse); both fail at once.
# Last, the preview: mailsheet on 1,000,000 minimal records (5 MB, 50,001
# pages) with line 1 "1", under an Xvfb of its own, its window closed by
# xdotool once it shows (needs Xvfb and xdotool; --preview-only runs just
# this, --mailsheet PATH measures another build of the program, such as one
# of an earlier commit, copied to a folder of its own for its pic/ folder).
# A run is stopped when its resident memory passes --limit-mb (default 6000)
# or it takes longer than --timeout seconds (default 300), and reported so.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
limit_mb=6000
timeout_s=300
keep=
preview_only=
mailsheet=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --limit-mb) limit_mb=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --keep) keep=$2; shift 2 ;;
    --preview-only) preview_only=1; shift ;;
    --mailsheet) mailsheet=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--limit-mb N] [--timeout S] [--keep DIR] [--preview-only] [--mailsheet PATH]" >&2
       exit 2 ;;
  esac
done
mailsheet=${mailsheet:-$build/apps/mailsheet}
if [ ! -x "$mailsheet" ] || { [ -z "$preview_only" ] &&
     { [ ! -x "$build/bench/bench_memory" ] || [ ! -x "$build/apps/mailsheet-render" ]; }; }; then
  cmake --preset bench -B "$build" >/dev/null
  cmake --build "$build" -j"$(nproc)" --target mailsheet-render bench_memory mailsheet
fi

work=${keep:-$(mktemp -d)}
mkdir -p "$work"
[ -n "$keep" ] || trap 'rm -rf "$work"' EXIT

# minimal_job SIZE FILE [MODE]: four lines before the records (line 1 MODE,
# 0 by default: print), then "2" and "3" in turn, SIZE bytes in all.
minimal_job() {
  [ -s "$2" ] || /usr/bin/python3 -c '
import sys
head = b"x\r\n" + sys.argv[3].encode() + b"\r\n20261101\r\n20261130\r\n"
pair = b"\"2\"\r\n\"3\"\r\n"
size = int(sys.argv[1])
body = pair * ((size - len(head)) // len(pair))
open(sys.argv[2], "wb").write(head + body + b"\n" * (size - len(head) - len(body)))
' "$1" "$2" "${3:-0}"
}
if [ -z "$preview_only" ]; then
  minimal_job 40000000 "$work/minimal.job"
  minimal_job 1000000 "$work/minimal-1mb.job"
  [ -s "$work/breaks.job" ] || head -c 32000000 /dev/zero | tr '\0' '\n' >"$work/breaks.job"
  [ -s "$work/rows10000.job" ] || /usr/bin/python3 ../shared/bench/gen_job.py --balances 5000 --trades 5000 --seed 77 \
    -o "$work/rows10000.job"
fi
# 1,000,000 records: 500,000 pairs after the 26 bytes of the first lines.
minimal_job 5000026 "$work/preview-1m.job" 1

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

# preview JOB: mailsheet previews a copy of JOB (the job file goes when the
# window closes) on an X server of its own, and the window is closed once it
# shows; prints what measure prints.
preview() {
  local number=90
  while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do number=$((number + 1)); done
  local display=":$number"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$number" ] && break; sleep 0.1; done
  cp "$1" "$work/previewed.job"
  (
    export DISPLAY=$display
    until window=$(xdotool search --onlyvisible --name '^Print Preview$' 2>/dev/null | head -n 1) && [ -n "$window" ]; do
      sleep 0.5
    done
    sleep 2 # the first page painted
    while xdotool getwindowname "$window" >/dev/null 2>&1; do
      xdotool windowfocus --sync "$window" keydown --window "$window" Escape >/dev/null 2>&1 || true
      sleep 1
    done
  ) &
  local closer=$!
  DISPLAY=$display QT_QPA_PLATFORM=xcb LANG=C.UTF-8 \
    measure "$mailsheet" "$work/previewed.job" /FieldSeparator, /TextQualifier@
  kill "$closer" "$xvfb" 2>/dev/null || true
  wait "$closer" "$xvfb" 2>/dev/null || true
  rm -f "$work/previewed.job"
}

if [ -n "$preview_only" ]; then
  set -- preview
else
  set -- jobs stages limits preview
fi
for part in "$@"; do case $part in
jobs)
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

;;
stages)
echo "== stages of the report run (bench_memory --through pdf)"
for job in rows10000 minimal-1mb; do
  echo "   $job.job: $(measure "$build/bench/bench_memory" --through pdf "$work/$job.job")"
  sed 's/^/     /' "$work/out.txt"
done
;;
limits)
echo "== inputs read within their limits (mailsheet-render; both fail)"
echo "   --jobs-from /dev/zero: $(measure "$build/apps/mailsheet-render" -q --jobs-from /dev/zero -o "$work/zero")"
[ -e "$work/sparse-2gb.ini" ] || truncate -s 2G "$work/sparse-2gb.ini"
echo "   --config of 2 GB:      $(measure "$build/apps/mailsheet-render" -q --config "$work/sparse-2gb.ini" \
  -o "$work/sparse.pdf" "$work/rows10000.job")"
;;
preview)
bytes=$(stat -c %s "$work/preview-1m.job")
echo "== preview of preview-1m.job: $bytes bytes, 1,000,000 records, bound $(( (4 * bytes + 100000000) / 1048576 )) MiB"
echo "   $mailsheet: $(preview "$work/preview-1m.job")"
;;
esac; done
