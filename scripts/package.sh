#!/usr/bin/env bash
# Builds the Debian package mailsheet_VERSION_ARCH.deb (Release, stripped)
# in build-deb/ and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir=build-deb
# The preset deb: Release, prefix /usr, the package's layout.
cmake --preset deb >/dev/null
cmake --build --preset deb -j"$(nproc)"
rm -f "$dir"/mailsheet_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$PWD/$dir"/mailsheet_*.deb
