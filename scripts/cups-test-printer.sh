#!/usr/bin/env bash
# Sets up a local CUPS scheduler with a PDF printer "MailsheetPDF" as the
# default printer, so that whole-program tests can print and read the result.
# Idempotent: safe to run again with the scheduler already up and the queue
# already there. Works without systemd (starts cupsd itself). Needs root.
# Prints the folder in which the printed PDFs appear; PDFs older than an hour
# are removed from it.
set -euo pipefail

queue=MailsheetPDF
out_dir=${MAILSHEET_CUPS_PDF_DIR:-/var/spool/cups-pdf/mailsheet}
conf=/etc/cups/cups-pdf.conf

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=MAILSHEET_CUPS_PDF_DIR "$0" "$@"
fi

die() { echo "cups-test-printer: $*" >&2; exit 1; }

# Sets "KEY VALUE" in cups-pdf.conf: replaces an active line, otherwise appends
# one (the commented defaults stay as they are).
set_pdf_option() {
  local key=$1 value=$2
  if grep -qE "^${key}[[:space:]]" "$conf"; then
    sed -i -E "s|^${key}[[:space:]].*|${key} ${value}|" "$conf"
  else
    printf '%s %s\n' "$key" "$value" >>"$conf"
  fi
}

scheduler_running() { lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }

[ -f "$conf" ] || die "$conf is missing (package printer-driver-cups-pdf)"
command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || die "cupsd is missing (package cups)"

# Every job lands in one folder whoever prints it (root's jobs would go to
# ~/PDF, unknown users' to the anonymous folder), and each file name carries
# the job id, so a new job never overwrites an earlier PDF of the same title.
# cups-pdf reads this file per job: no restart needed.
set_pdf_option Out "$out_dir"
set_pdf_option AnonDirName "$out_dir"
set_pdf_option Label 2
# cups-pdf turns the PostScript into PDF with Ghostscript. The PostScript from
# pdftocairo (see below) defines several subsets of one face under one font
# name; Ghostscript merges them into one PDF font and mixes up their text
# maps, so a PDF reader gets wrong or missing characters back. Naming each
# font after the key it is defined under keeps the subsets apart (a no-op for
# PostScript whose keys are the font names).
unique_fonts='/definefont { 1 index type /nametype eq { dup wcheck { dup /FontName known { dup /FontName get 2 index ne { dup /FontName 3 index put } if } if } if } if //definefont } bind def'
set_pdf_option GSCall "%s -q -dCompatibilityLevel=%s -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=\"%s\" -dAutoRotatePages=/PageByPage -dAutoFilterColorImages=false -dColorImageFilter=/FlateEncode -dPDFSETTINGS=/prepress -c \"${unique_fonts}\" -f %s"
mkdir -p "$out_dir"
chmod 1777 "$out_dir"
# Test runs print many statements that nobody reads afterwards.
find "$out_dir" -maxdepth 1 -name '*.pdf' -mmin +60 -delete

if ! scheduler_running; then
  mkdir -p /run/cups /var/log/cups /var/spool/cups /var/cache/cups
  "$(command -v cupsd || echo /usr/sbin/cupsd)"
  for _ in $(seq 1 100); do
    scheduler_running && break
    sleep 0.1
  done
  scheduler_running || die "cupsd did not start; see /var/log/cups/error_log"
fi

ppd=$(lpinfo -m 2>/dev/null | awk '/CUPS-PDF_opt\.ppd/ {print $1; exit}')
[ -n "$ppd" ] || ppd=$(lpinfo -m 2>/dev/null | awk 'tolower($0) ~ /cups-pdf/ {print $1; exit}')
[ -n "$ppd" ] || die "no cups-pdf PPD among 'lpinfo -m'"

# The PDF a program prints reaches cups-pdf as PostScript. The default PDF to
# PostScript renderer turns the text into glyph-only fonts that no PDF reader
# can read back; pdftocairo keeps the text readable in the final PDF.
lpadmin -p "$queue" -v cups-pdf:/ -E -m "$ppd" -o pdftops-renderer-default=pdftocairo
lpadmin -d "$queue"
cupsenable "$queue"
cupsaccept "$queue"

default=$(lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')
[ "$default" = "$queue" ] || die "default printer is '${default}', not $queue"

echo "$out_dir"
