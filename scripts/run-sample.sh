#!/usr/bin/env bash
# Renders the sample job shipped in examples/ to out/statement.pdf (and PNG
# pages), after printing the header values and tables prepared from it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh plain
mkdir -p out
build/apps/mailsheet-render --data examples/statement.job
build/apps/mailsheet-render -o out/statement.pdf examples/statement.job
build/apps/mailsheet-render --png --dpi 100 -o out/statement examples/statement.job
pdfinfo out/statement.pdf | grep -E '^(Pages|Page size):'
echo "Open out/statement.pdf to see the statement."
