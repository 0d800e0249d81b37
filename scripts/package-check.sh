#!/usr/bin/env bash
# Installs the package built by scripts/package.sh, checks what it installed
# (manual pages, files, the sample job rendered and printed, --version), then purges it
# again. Refuses to run over a mailsheet package that is already installed,
# so the machine is left as it was found.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(ls build-deb/mailsheet_*.deb 2>/dev/null | head -n1 || true)
[ -n "$deb" ] || { echo "package-check: no build-deb/mailsheet_*.deb; run scripts/package.sh" >&2; exit 2; }
if dpkg-query -W -f='${Status}' mailsheet 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-check: mailsheet is installed already; not touching it" >&2
  exit 2
fi
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# Some minimal images drop manual pages on install (path-exclude in
# /etc/dpkg/dpkg.cfg.d/); then man cannot show them and that part is skipped.
man_excluded=false
if grep -qs '^path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  man_excluded=true
fi

work=$(mktemp -d)
# The check's own CUPS scheduler, for printing with the installed mailsheet
# (a link to its state, which scripts/test-cups.sh keeps where lp reaches it).
cups_dir=$work/cups
installed=false
cups_started=false
cleanup() {
  if $cups_started; then
    scripts/test-cups.sh stop "$cups_dir" >/dev/null 2>&1 || true
  fi
  if $installed; then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq mailsheet >/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "package-check: FAIL: $*" >&2; exit 1; }

echo "package-check: installing $deb"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "./$deb" >/dev/null
installed=true

# The files docs/DEVELOPING.md and the manual pages name.
dpkg -L mailsheet > "$work/files"
expected=(
  /usr/bin/mailsheet /usr/bin/mailsheet-render
  /usr/lib/mailsheet/mailsheet /usr/lib/mailsheet/mailsheet-render /usr/lib/mailsheet/pic
  /etc/mailsheet/mailsheet.ini /var/lib/mailsheet/pic
  /usr/share/doc/mailsheet/copyright
  /usr/share/doc/mailsheet/examples/statement.job /usr/share/doc/mailsheet/examples/mailsheet.ini
)
$man_excluded || expected+=(
  /usr/share/man/man1/mailsheet.1.gz /usr/share/man/man1/mailsheet-render.1.gz
  /usr/share/man/man5/mailsheet.ini.5.gz
)
for f in "${expected[@]}"; do
  grep -qx "$f" "$work/files" || fail "dpkg -L mailsheet does not list $f"
done
dpkg-query -W -f='${Conffiles}\n' mailsheet | grep -q '/etc/mailsheet/mailsheet.ini' \
  || fail "/etc/mailsheet/mailsheet.ini is no conffile"
[ "$(stat -c '%a %U' /var/lib/mailsheet/pic)" = "755 root" ] || fail "/var/lib/mailsheet/pic is not 0755 root"
[ "$(readlink -f /usr/bin/mailsheet)" = /usr/lib/mailsheet/mailsheet ] || fail "/usr/bin/mailsheet link"

if $man_excluded; then
  echo "package-check: manual pages are excluded by /etc/dpkg/dpkg.cfg.d; not checked"
else
  for page in mailsheet mailsheet-render "5 mailsheet.ini"; do
    # shellcheck disable=SC2086
    MANWIDTH=80 man -P cat $page > "$work/page" 2>/dev/null || fail "man $page"
    grep -q '^NAME' "$work/page" || fail "man $page shows no page"
  done
  MANWIDTH=80 man -P cat mailsheet-render | grep -q -- '--merge-manifests' || fail "man mailsheet-render lacks --merge-manifests"
fi

version=$(/usr/bin/mailsheet --version)
[ "$version" = "mailsheet $(dpkg-query -W -f='${Version}' mailsheet)" ] || fail "mailsheet --version says '$version'"
/usr/bin/mailsheet --help | grep -q '^usage: mailsheet JOB' || fail "mailsheet --help"

/usr/bin/mailsheet-render -q -o "$work/statement.pdf" /usr/share/doc/mailsheet/examples/statement.job \
  2> "$work/render.err" || { cat "$work/render.err" >&2; fail "mailsheet-render of the sample job"; }
pdfinfo "$work/statement.pdf" > "$work/info" || fail "pdfinfo cannot read the rendered PDF"
grep -q '^Pages: *[1-9]' "$work/info" || fail "the rendered PDF has no pages"
# The shipped settings leave the firm's texts unset: the programs say so.
grep -q 'FirmWebAddress' "$work/render.err" || fail "no warning about the unset [Statement] keys"

# Printing as a launching program does it: the installed mailsheet prints the
# sample job to the default printer (here the scheduler of this check, the
# machine's printing system is not touched) and deletes the job file.
# Set first: a start that fails stops and removes what it made in cleanup.
cups_started=true
scripts/test-cups.sh start "$cups_dir"
cp /usr/share/doc/mailsheet/examples/statement.job "$work/print.job"
(
  eval "$(scripts/test-cups.sh env "$cups_dir")"
  QT_QPA_PLATFORM=offscreen /usr/bin/mailsheet "$work/print.job" /FieldSeparator, /TextQualifier@
) 2> "$work/print.err" || { cat "$work/print.err" >&2; fail "mailsheet did not print the sample job"; }
[ ! -e "$work/print.job" ] || fail "mailsheet printed but kept the job file"
printed=
for _ in $(seq 600); do
  printed=$(ls "$cups_dir"/pdf/job_*.pdf 2>/dev/null | head -n1 || true)
  [ -n "$printed" ] && [ -s "$printed" ] && pdfinfo "$printed" >/dev/null 2>&1 && break
  printed=
  sleep 0.1
done
[ -n "$printed" ] || fail "nothing reached the printer within 60 s"
pdftotext "$printed" - | grep -q '张三丰' || fail "the printed statement lacks the customer's name"
scripts/test-cups.sh stop "$cups_dir"
cups_started=false

DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get purge -y -qq mailsheet >/dev/null
installed=false
for f in /usr/bin/mailsheet /usr/lib/mailsheet /etc/mailsheet /var/lib/mailsheet; do
  [ ! -e "$f" ] || fail "$f is left after the purge"
done
echo "package-check: $(basename "$deb") installed, checked and purged"
