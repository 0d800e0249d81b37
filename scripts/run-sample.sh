#!/usr/bin/env bash
# Renders the sample job shipped in examples/ to out/statement.pdf and its
# pages to out/statement-N.png, and prints their paths. Builds only
# mailsheet-render, in build-sample/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir=build-sample
# The preset sample: Release, no tests or manual pages, and a unity build
# (each library's sources compiled as one file), which parses the Qt headers
# once per library rather than once per source: a fraction of the time.
cmake --preset sample >/dev/null
cmake --build --preset sample -j"$(nproc)"
mkdir -p out
rm -f out/statement.pdf out/statement-*.png
"$dir"/apps/mailsheet-render -q --config examples/mailsheet.ini -o out/statement.pdf examples/statement.job
pdftoppm -png -r 60 out/statement.pdf out/statement
pdfinfo out/statement.pdf | grep -E '^(Pages|Page size):'
for f in out/statement.pdf out/statement-*.png; do
  echo "$PWD/$f"
done
