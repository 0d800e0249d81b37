#!/usr/bin/env bash
# What the tags cost: mailsheet-render's tagged PDFs (the default) against
# --no-tags, on 1,000 generated jobs (5 balance + 10 transaction rows each)
# and on one statement of 10,000 rows (5,000 + 5,000), the cases of the race
# against the peer. Tagged and untagged runs alternate, every run writes new
# files after a sync; it prints the median wall and CPU time (user + system)
# of each side, their ratio, the bytes written and the peak resident memory,
# and with --minimal also the 40 MB job of minimal records (bench/memory.sh's
# largest, which has pages but no table row with a value).
#
#   bench/tags.sh [--program PATH] [--runs R] [--minimal] [--generator FILE]
#
# Without --program the Release build in build-bench/ is built and used. The
# jobs come from the generator in ../shared/bench (run where it is), or FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

program=""
runs=7
minimal=""
generator=../shared/bench/gen_job.py
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --minimal) minimal=1; shift ;;
    --generator) generator=$2; shift 2 ;;
    *) echo "usage: bench/tags.sh [--program PATH] [--runs R] [--minimal] [--generator FILE]" >&2; exit 2 ;;
  esac
done
if [ -z "$program" ]; then
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j"$(nproc)" --target mailsheet-render >/dev/null
  program=build-bench/apps/mailsheet-render
fi
program=$(realpath "$program")
generator=$(realpath "$generator")
config=$(realpath examples/mailsheet.ini)

work=$(mktemp -d /tmp/mailsheet-tags.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$generator" --balances 5 --trades 10 --seed 1000 --count 1000 -o "$work/jobs" >/dev/null
/usr/bin/python3 "$generator" --balances 5000 --trades 5000 --seed 77 -o "$work/rows10000.job" >/dev/null
cases=("1,000 jobs of 5 + 10 rows|$work/jobs/*.job" "one statement of 10,000 rows|$work/rows10000.job")
if [ -n "$minimal" ]; then
  /usr/bin/python3 -c '
import sys
head = b"x\r\n0\r\n20261101\r\n20261130\r\n"
pair = b"\"2\"\r\n\"3\"\r\n"
body = pair * ((40000000 - len(head)) // len(pair))
open(sys.argv[1], "wb").write(head + body + b"\n" * (40000000 - len(head) - len(body)))
' "$work/minimal.job"
  cases+=("40 MB of minimal records|$work/minimal.job")
fi

/usr/bin/python3 - "$program" "$config" "$work" "$runs" "${cases[@]}" <<'EOF'
import glob, os, resource, shutil, statistics, subprocess, sys, time

program, config, work, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sides = (("tagged", []), ("--no-tags", ["--no-tags"]))

def run(jobs, extra, out):
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(["sync"], check=True)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    timed = subprocess.run(["/usr/bin/time", "-f", "%M", program, "-q", "--config", config, "--no-picture",
                            *extra, "-o", out + "/", *jobs], check=True, stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    size = sum(os.path.getsize(f) for f in glob.glob(out + "/*.pdf"))
    return wall, cpu, size, int(timed.stderr.strip().splitlines()[-1]) // 1024

print("| case | side | wall | CPU | bytes | peak memory |")
print("|---|---|---|---|---|---|")
for case in sys.argv[5:]:
    title, pattern = case.split("|")
    jobs = sorted(glob.glob(pattern))
    results = {name: [] for name, _ in sides}
    for _ in range(runs if "minimal" not in pattern else 1):
        for name, extra in sides:
            results[name].append(run(jobs, extra, os.path.join(work, "out")))
    medians = {}
    for name, _ in sides:
        r = results[name]
        medians[name] = [statistics.median(x[i] for x in r) for i in range(4)]
        m = medians[name]
        print(f"| {title} | {name} | {m[0]:.3f} s | {m[1]:.3f} s | {m[2]:,} | {m[3]} MiB |")
    t, u = medians["tagged"], medians["--no-tags"]
    print(f"| {title} | tagged / --no-tags | {t[0] / u[0]:.3f} | {t[1] / u[1]:.3f} | {t[2] / u[2]:.3f} | |")
EOF
