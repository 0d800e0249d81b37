#!/usr/bin/env bash
# Configures and builds one flavour: build.sh [plain|sanitize]  (default plain)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-plain}
case "$flavour" in
  plain)    dir=build;      opts=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  sanitize) dir=build-asan; opts=(-DCMAKE_BUILD_TYPE=Debug -DMAILSHEET_SANITIZE=ON) ;;
  *) echo "usage: build.sh [plain|sanitize]" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" "${opts[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
