#!/usr/bin/env bash
# Builds the Debian package mailsheet_VERSION_ARCH.deb (Release, stripped)
# in build-deb/ and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
dir=build-deb
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMAILSHEET_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DMAILSHEET_DEB_PACKAGE=ON >/dev/null
cmake --build "$dir" --target mailsheet mailsheet-render manpages -j"$(nproc)"
rm -f "$dir"/mailsheet_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$PWD/$dir"/mailsheet_*.deb
