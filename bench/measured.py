"""One run of a command, measured: what the benchmark scripts share."""
import subprocess
import sys

PYTHON = "/usr/bin/python3"  # Debian's, which sees python3-reportlab

# Runs a command in a child Python whose RUSAGE_CHILDREN then holds the
# largest resident set and the CPU time of the command's whole process tree.
MEASURE = ("import resource, subprocess, sys, time\n"
           "t = time.monotonic()\n"
           "rc = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL).returncode\n"
           "t = time.monotonic() - t\n"
           "u = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
           "print(rc, t, u.ru_maxrss, u.ru_utime + u.ru_stime)\n")


def measure(command):
    """Wall seconds, peak resident MB and CPU seconds of the command; exits when it fails."""
    out = subprocess.run([PYTHON, "-c", MEASURE] + command, check=True, capture_output=True, text=True).stdout
    rc, seconds, kib, cpu = out.split()
    if rc != "0":
        sys.exit("failed (%s): %s" % (rc, " ".join(command)))
    return float(seconds), int(kib) / 1024.0, float(cpu)
