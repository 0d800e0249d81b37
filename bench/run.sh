#!/usr/bin/env bash
# Builds the Release programs and runs every benchmark: the stages of one
# statement, the two font subsetters, one print job (bench/print-latency.sh),
# and mailsheet-render against the peer
# in ../shared/bench (100 and 1,000 jobs, statements of 1,000 and 10,000 rows),
# and 1,000 jobs plain against encrypted and signed (bench/estatements.py).
# Extra arguments go to compare-peer.py (e.g. --cases small --runs 5).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
python3=/usr/bin/python3
dpkg-query -W -f='${Status}' python3-reportlab 2>/dev/null | grep -q 'install ok installed' || {
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends python3-reportlab
}
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target mailsheet mailsheet-render bench_statement bench_subset
build-bench/bench/bench_statement
build-bench/bench/bench_subset
bench/print-latency.sh build-bench/apps/mailsheet
"$python3" bench/estatements.py --program build-bench/apps/mailsheet-render
"$python3" bench/compare-peer.py --program build-bench/apps/mailsheet-render "$@"
