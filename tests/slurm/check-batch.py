#!/usr/bin/env python3
"""Checks a finished batch on its own, without mailsheet-render's merge:

    check-batch.py [--no-readers] LIST OUT SHARDS

Every job of LIST is in the manifest of the shard its position in the sorted
list gives (position mod SHARDS), exactly once, with status "ok"; its PDF
exists with the manifest's size, SHA-256 and page count, passes qpdf --check
and holds the job's fund account on page 1 (job-NNNN.job: F2000000NNNN).
OUT holds no other PDF. --no-readers leaves out qpdf, pdfinfo and pdftotext
(the bytes are still checked against the manifest). Prints the problems and
exits 1 when there are any."""

import glob
import hashlib
import json
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def main():
    args = sys.argv[1:]
    readers = "--no-readers" not in args
    if not readers:
        args.remove("--no-readers")
    list_path, out, shards = args[0], args[1], int(args[2])
    with open(list_path, encoding="utf-8") as f:
        jobs = sorted({line.strip() for line in f if line.strip()})
    expected_shard = {job: i % shards for i, job in enumerate(jobs)}
    problems = []

    seen = {}
    for path in sorted(glob.glob(os.path.join(out, "manifest-*.jsonl"))):
        m = re.fullmatch(r"manifest-(\d+)-of-(\d+)\.jsonl", os.path.basename(path))
        if not m or int(m.group(2)) != shards:
            problems.append("manifest of another batch: %s" % path)
            continue
        shard = int(m.group(1))
        with open(path, encoding="utf-8") as f:
            for n, line in enumerate(f, 1):
                try:
                    entry = json.loads(line)
                except ValueError:
                    problems.append("%s:%d is not JSON: %r" % (path, n, line))
                    continue
                seen.setdefault(entry.get("job"), []).append((shard, entry))

    outputs = set()
    to_check = []
    for job in jobs:
        entries = seen.pop(job, [])
        if len(entries) != 1:
            problems.append("%s is in %d manifest entries" % (job, len(entries)))
            if not entries:
                continue
        shard, entry = entries[0]
        if shard != expected_shard[job]:
            problems.append("%s is in shard %d, not %d" % (job, shard, expected_shard[job]))
        if entry.get("status") != "ok":
            problems.append("%s: status %r" % (job, entry.get("status")))
            continue
        pdf = entry.get("output", "")
        outputs.add(os.path.realpath(pdf))
        to_check.append((job, pdf, entry))
    with ThreadPoolExecutor(max_workers=2) as pool:
        for found in pool.map(lambda c: check_pdf(*c, readers), to_check):
            problems += found
    for job in seen:
        problems.append("manifest entry for a job not in the list: %r" % job)

    # os.walk, unlike glob, also finds hidden files (a temporary PDF left behind).
    for folder, _, names in os.walk(out):
        for name in names:
            pdf = os.path.join(folder, name)
            if name.endswith(".pdf") and os.path.realpath(pdf) not in outputs:
                problems.append("PDF no manifest entry names: %s" % pdf)

    for p in problems[:40]:
        print("check-batch: " + p)
    if len(problems) > 40:
        print("check-batch: … and %d more" % (len(problems) - 40))
    print("check-batch: %d jobs, %d problems" % (len(jobs), len(problems)))
    return 1 if problems else 0


def check_pdf(job, pdf, entry, readers):
    if not os.path.isfile(pdf):
        return ["%s: output %s is missing" % (job, pdf)]
    data = open(pdf, "rb").read()
    found = []
    if len(data) != entry.get("bytes"):
        found.append("%s: %d bytes, manifest says %r" % (pdf, len(data), entry.get("bytes")))
    if hashlib.sha256(data).hexdigest() != entry.get("sha256"):
        found.append("%s: SHA-256 differs from the manifest" % pdf)
    if not readers:
        return found
    check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
    if check.returncode != 0:
        found.append("%s: qpdf --check: %s" % (pdf, (check.stdout + check.stderr).strip()[-300:]))
        return found
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    pages = re.search(r"^Pages:\s+(\d+)", info, re.M)
    if not pages or int(pages.group(1)) != entry.get("pages"):
        found.append("%s: pdfinfo pages %s, manifest says %r"
                     % (pdf, pages.group(1) if pages else "?", entry.get("pages")))
    number = re.search(r"job-(\d+)\.job$", job)
    text = subprocess.run(["pdftotext", "-l", "1", pdf, "-"], capture_output=True, text=True).stdout
    if number and ("F2000000%s" % number.group(1)) not in text:
        found.append("%s: the text lacks the fund account of %s" % (pdf, job))
    return found


if __name__ == "__main__":
    sys.exit(main())
