#!/usr/bin/python3
"""Times mailsheet-render on 1,000 generated jobs (5 + 10 rows) plain and as
e-statements: encrypted (--passwords), signed with ECDSA P-256 and with
RSA-2048, and both. The cases alternate, each run after a sync, and the
median wall time and CPU time (user + system of the whole process tree) of
each are printed with their ratio to the plain run. A test PKI (a root CA and
a signing certificate for each key) is made with the openssl command, and a
passwords file holds one password for each job's fund account.

    bench/estatements.py [--program build-bench/apps/mailsheet-render] [--peer-dir ../shared/bench]
                         [--jobs 1000] [--runs 3] [-j N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import measured

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PYTHON = measured.PYTHON

def measure(command):
    seconds, _, cpu = measured.measure(command)
    return seconds, cpu


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_pki(folder):
    cnf = os.path.join(folder, "pki.cnf")
    with open(cnf, "w") as f:
        f.write("[req]\ndistinguished_name = name\n[name]\n[ca]\nbasicConstraints = critical, CA:TRUE\n"
                "keyUsage = critical, keyCertSign\n[signer]\nbasicConstraints = critical, CA:FALSE\n"
                "keyUsage = critical, digitalSignature, nonRepudiation\n")
    root_key, root = os.path.join(folder, "root.key"), os.path.join(folder, "root.pem")
    run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", root_key)
    run("openssl", "req", "-x509", "-new", "-key", root_key, "-config", cnf, "-extensions", "ca",
        "-subj", "/CN=Bench Root", "-days", "30", "-out", root)
    keys = {}
    for name, options in (("ec", ["-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"]),
                          ("rsa", ["-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"])):
        key, csr, cert = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".pem"))
        run("openssl", "genpkey", *options, "-out", key)
        os.chmod(key, 0o600)
        run("openssl", "req", "-new", "-key", key, "-config", cnf, "-subj", "/CN=Bench " + name, "-out", csr)
        run("openssl", "x509", "-req", "-in", csr, "-CA", root, "-CAkey", root_key, "-set_serial", "7",
            "-days", "30", "-extfile", cnf, "-extensions", "signer", "-out", cert)
        keys[name] = ["--sign-key", key, "--sign-cert", cert]
    return keys


def account_of(job):
    """Field 10 of the header record (line 5): the fund account the statement prints."""
    with open(job, "rb") as f:
        header = f.read().split(b"\r\n")[4]
    return header.split(b'","')[9].decode("gbk")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--program", default=os.path.join(ROOT, "build-bench", "apps", "mailsheet-render"))
    ap.add_argument("--peer-dir", default=os.path.join(ROOT, "..", "shared", "bench"))
    ap.add_argument("--jobs", type=int, default=1000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("-j", type=int, default=0, help="-j for mailsheet-render (default: its own)")
    a = ap.parse_args()

    work = tempfile.mkdtemp(prefix="mailsheet-bench-")
    try:
        folder = os.path.join(work, "jobs")
        subprocess.run([PYTHON, os.path.join(a.peer_dir, "gen_job.py"), "--balances", "5", "--trades", "10",
                        "--seed", "1000", "--count", str(a.jobs), "-o", folder], check=True,
                       stdout=subprocess.DEVNULL)
        jobs = sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".job"))
        keys = make_pki(work)
        passwords = os.path.join(work, "passwords.tsv")
        with open(passwords, "w", encoding="utf-8") as f:
            for i, job in enumerate(jobs):
                f.write("%s\tPw-%06d\n" % (account_of(job), i))
        os.chmod(passwords, 0o600)
        encrypt = ["--passwords", passwords]
        cases = [("plain", []), ("encrypted", encrypt), ("signed, ECDSA P-256", keys["ec"]),
                 ("signed, RSA-2048", keys["rsa"]), ("encrypted + signed, ECDSA P-256", encrypt + keys["ec"]),
                 ("encrypted + signed, RSA-2048", encrypt + keys["rsa"])]
        out = os.path.join(work, "out")
        times = {name: [] for name, _ in cases}
        for _ in range(a.runs):
            for name, extra in cases:
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                command = [a.program, "-q", "-o", out] + (["-j", str(a.j)] if a.j else []) + extra + jobs
                os.sync()
                times[name].append(measure(command))
                written = [f for f in os.listdir(out) if f.endswith(".pdf")]
                if len(written) != len(jobs):
                    sys.exit("%s: %d PDFs written, %d expected" % (name, len(written), len(jobs)))
        plain_wall = statistics.median(t for t, _ in times["plain"])
        plain_cpu = statistics.median(c for _, c in times["plain"])
        print("| %d jobs of 5 + 10 rows (median of %d) | wall | ratio | CPU | ratio |" % (len(jobs), a.runs))
        print("|---|---|---|---|---|")
        for name, _ in cases:
            wall = statistics.median(t for t, _ in times[name])
            cpu = statistics.median(c for _, c in times[name])
            print("| %s | %.3f s | %.2fx | %.2f s | %.2fx |" % (name, wall, wall / plain_wall, cpu, cpu / plain_cpu))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
