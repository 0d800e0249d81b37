#!/usr/bin/env python3
"""Writes COUNT statement jobs into FOLDER from the records of
examples/make-sample-jobs.py and prints their paths, one a line, sorted:

    make-jobs.py SOURCE_DIR FOLDER COUNT ROWS [HEAVY_ROWS SHARDS SHARD]

Each job has its own fund account (job-NNNN.job: F2000000NNNN) and ROWS
transaction rows; the jobs of shard SHARD of SHARDS (sorted positions
SHARD, SHARD + SHARDS, ...) have HEAVY_ROWS, so that shard takes longer."""

import os
import runpy
import sys
from types import SimpleNamespace


def main():
    source_dir, folder, count, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    heavy_rows, shards, shard = (int(a) for a in sys.argv[5:8]) if len(sys.argv) > 5 else (rows, 1, 0)
    sample = SimpleNamespace(**runpy.run_path(
        os.path.join(source_dir, "examples", "make-sample-jobs.py")))

    os.makedirs(folder, exist_ok=True)
    paths = []
    for n in range(1, count + 1):
        account = "F2000000%04d" % n
        head = sample.header()
        head[9] = account
        lines = ["JJJYDZD", "0", "2026年11月01日", "2026年11月30日", sample.record(head)]
        lines += [sample.record(b) for b in sample.BALANCES]
        # Names are zero-padded, so job n is at sorted position n - 1.
        for i in range(heavy_rows if (n - 1) % shards == shard else rows):
            lines.append(sample.record(sample.TRANSACTIONS[i % len(sample.TRANSACTIONS)]))
        path = os.path.join(folder, "job-%04d.job" % n)
        with open(path, "wb") as out:
            out.write(("\r\n".join(lines) + "\r\n").encode("cp936"))
        paths.append(path)
    print("\n".join(sorted(paths)))


if __name__ == "__main__":
    main()
