#!/usr/bin/env bash
# Configures and builds one flavour: build.sh [plain|sanitize]  (default plain)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-plain}
# The flavours are the presets of CMakePresets.json: plain in build/
# (RelWithDebInfo), sanitize in build-asan/ (Debug, ASan and UBSan).
case "$flavour" in
  plain|sanitize) ;;
  *) echo "usage: build.sh [plain|sanitize]" >&2; exit 2 ;;
esac
cmake --preset "$flavour" >/dev/null
cmake --build --preset "$flavour" -j"$(nproc)"
