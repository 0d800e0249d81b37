#!/usr/bin/python3
"""Races mailsheet-render against the ReportLab peer in ../shared/bench on the
same generated jobs, in one run: each case alternates peer and ours, three
times each (each run after a sync), and reports the medians, the ratio (peer time / our time) and the
peak resident memory of each side (the largest process of its tree).

    bench/compare-peer.py [--program build-bench/apps/mailsheet-render] [--peer-dir ../shared/bench]
                          [--runs 3] [--cases small,large,big,big10k] [--jobs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import measured

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = measured.PYTHON

# name: (title, statements, balances, trades)
CASES = {
    "small": ("100 jobs of 5 + 10 rows", 100, 5, 10),
    "large": ("1,000 jobs of 5 + 10 rows", 1000, 5, 10),
    "big1k": ("one statement of 1,000 rows", 1, 500, 500),
    "big10k": ("one statement of 10,000 rows", 1, 5000, 5000),
}


def measure(command):
    seconds, megabytes, _ = measured.measure(command)
    return seconds, megabytes


def generate(peer_dir, work, name, count, balances, trades):
    folder = os.path.join(work, name)
    os.makedirs(folder)
    gen = os.path.join(peer_dir, "gen_job.py")
    common = ["--balances", str(balances), "--trades", str(trades), "--seed", "1000"]
    if count == 1:
        subprocess.run([PYTHON, gen] + common + ["-o", os.path.join(folder, "stmt.job")], check=True)
    else:
        subprocess.run([PYTHON, gen] + common + ["--count", str(count), "-o", folder], check=True)
    return folder, sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".job"))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", default=os.path.join(ROOT, "build-bench", "apps", "mailsheet-render"))
    ap.add_argument("--peer-dir", default=os.path.join(ROOT, "..", "shared", "bench"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--cases", default="small,large,big1k,big10k")
    ap.add_argument("--jobs", type=int, default=0, help="-j for mailsheet-render (default: its own)")
    a = ap.parse_args()
    peer = os.path.join(a.peer_dir, "peer_reportlab.py")
    for path in (a.program, peer):
        if not os.path.exists(path):
            sys.exit("missing: " + path)

    work = tempfile.mkdtemp(prefix="mailsheet-bench-")
    rows = []
    try:
        for name in a.cases.split(","):
            title, count, balances, trades = CASES[name]
            folder, jobs = generate(a.peer_dir, work, name, count, balances, trades)
            ours_out, peer_out = os.path.join(work, name + "-ours"), os.path.join(work, name + "-peer")
            os.makedirs(ours_out)
            os.makedirs(peer_out)
            if count == 1:
                peer_cmd = [PYTHON, peer, jobs[0], os.path.join(peer_out, "stmt.pdf")]
                ours_cmd = [a.program, "-q", "-o", os.path.join(ours_out, "stmt.pdf"), jobs[0]]
            else:
                peer_cmd = [PYTHON, peer, "--batch", folder, peer_out]
                ours_cmd = [a.program, "-q", "-o", ours_out] + jobs
            if a.jobs:
                ours_cmd[1:1] = ["-j", str(a.jobs)]
            peer_runs, ours_runs = [], []
            for _ in range(a.runs):  # alternating, so both see the same machine
                for out in (peer_out, ours_out):  # every run writes new files
                    shutil.rmtree(out)
                    os.makedirs(out)
                # Each run starts with nothing waiting to be written: the file
                # system flush at the end of our batch would otherwise also
                # write out the files the peer's run has just left in memory.
                os.sync()
                peer_runs.append(measure(peer_cmd))
                os.sync()
                ours_runs.append(measure(ours_cmd))
            pdfs = [f for f in os.listdir(ours_out) if f.endswith(".pdf")]
            if len(pdfs) != count:
                sys.exit("%s: %d PDFs written, %d expected" % (name, len(pdfs), count))
            p = statistics.median(t for t, _ in peer_runs)
            o = statistics.median(t for t, _ in ours_runs)
            rows.append((title, p, max(m for _, m in peer_runs), o, max(m for _, m in ours_runs), p / o))
            print("%-30s peer %7.3f s  ours %7.3f s  ratio %6.1fx" % (title, p, o, p / o), file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print("| case | peer (median of %d) | peer peak | mailsheet-render | ours peak | ratio |" % a.runs)
    print("|---|---|---|---|---|---|")
    for title, p, pm, o, om, r in rows:
        print("| %s | %.3f s | %.0f MB | %.3f s | %.0f MB | %.1fx |" % (title, p, pm, o, om, r))


if __name__ == "__main__":
    main()
