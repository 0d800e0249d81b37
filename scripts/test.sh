#!/usr/bin/env bash
# Runs every test: the plain build, then the sanitizer build
# (AddressSanitizer, UndefinedBehaviorSanitizer, LeakSanitizer), then each
# fuzz target for a short while (scripts/fuzz.sh runs them longer), then
# renders the sample (scripts/run-sample.sh), then builds the Debian
# package, installs it, runs it and removes it again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The tests that print start a CUPS scheduler of their own in each build
# folder (scripts/test-cups.sh, a ctest fixture) and stop it afterwards; the
# machine's printing system is not touched.

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for flavour in plain sanitize; do
  echo "== $flavour build"
  scripts/build.sh "$flavour"
  dir=build; [ "$flavour" = sanitize ] && dir=build-asan
  ctest --test-dir "$dir" --output-on-failure -j2 || status=1
done
echo "== fuzz targets"
scripts/fuzz.sh all 30 || status=1
# The README's other command: its unity build compiles each library as one
# file, where names that separate files keep apart can clash.
echo "== the sample"
scripts/run-sample.sh >/dev/null || status=1
# Last: while installed, the package's /etc/mailsheet/mailsheet.ini is what
# the programs read, so it must not overlap the tests above.
echo "== Debian package"
{ scripts/package.sh && scripts/package-check.sh; } || status=1
exit $status
