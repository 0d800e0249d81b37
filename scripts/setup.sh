#!/usr/bin/env bash
# Installs the Debian packages Mailsheet needs to build, run and test.
# Idempotent: installs only what is missing.
set -euo pipefail

packages=(
  # build
  cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev libbenchmark-dev
  # manual pages, and the Debian package and its check
  scdoc dpkg-dev fakeroot file man-db
  # reading saved PDFs back into the preview (QtPdf), their page tree
  # checked first with the qpdf library (which also reads the tagged PDFs'
  # structure in the tests and checks the job fuzz target's PDFs)
  qt6-pdf-dev libqpdf-dev
  # fuzz targets: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # fonts, PDF and printing libraries
  libfreetype-dev libharfbuzz-dev libfontconfig-dev libdeflate-dev libcups2-dev
  # SHA-256 of every PDF for batch manifests; the batch renderer's allocator
  libssl-dev libmimalloc-dev
  # fonts that stand in for the statement's faces and the measuring boxes' face
  fonts-arphic-uming fonts-wqy-microhei fonts-dejavu-core fontconfig
  # printing, windows and PDF checks in tests
  cups cups-daemon cups-client cups-bsd cups-filters xvfb dbus-daemon xdotool x11-utils poppler-utils qpdf imagemagick
  # encrypted and signed PDFs in tests: a test PKI (openssl), the readers' trust store (certutil)
  openssl libnss3-tools
  # the preview's Chinese translation (lrelease, Qt's own translations)
  qt6-l10n-tools qt6-tools-dev qt6-translations-l10n
  # the sRGB profile built into PDF/A files
  icc-profiles-free
  libxkbcommon-x11-0 qt6-qpa-plugins
  # a one-node batch cluster for the sharded-batch test, and the test's scripts
  slurm-wlm munge python3
)
# encrypted statements' password hashes side by side (the library is for
# amd64 only; elsewhere they run one after the other)
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  packages+=(libipsec-mb-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
