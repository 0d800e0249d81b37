#!/usr/bin/env bash
# A CUPS scheduler of the tests' own, so that tests print without touching
# the machine's printing system (/etc/cups, its queues, its default printer).
#
#   scripts/test-cups.sh start DIR   starts one with all its state in a
#                                    fresh folder /tmp/mailsheet-cups-XXXXXX,
#                                    which DIR (a symbolic link) names; it
#                                    listens on DIR/cups.sock
#   scripts/test-cups.sh stop DIR    stops it and removes its folder and DIR
#   scripts/test-cups.sh halt DIR    stops it and keeps both: its queues and
#                                    the jobs it had not finished stay
#   scripts/test-cups.sh resume DIR  starts a halted one again on its state
#   scripts/test-cups.sh env DIR     prints the CUPS_SERVER setting that
#                                    points clients at it (for eval)
#
# The scheduler has one queue, MailsheetPDF, its default printer: a test
# printer that writes each job's document as DIR/pdf/job_ID.pdf (with the
# options the job reached it with in job_ID.options); the tests make more
# queues of that kind. ctest starts and stops it around the tests that print
# (the test_cups fixture); clients find it through CUPS_SERVER=DIR/cups.sock.
# As root the scheduler runs the printer's filters and backend as "lp", as
# any other user it runs everything as that user. "lp" must reach the spool,
# the backend and the PDF folder, which it could not if they were below a
# folder closed to others (a home folder such as /root): hence the state is
# kept in /tmp whatever DIR is, and start prints one job before it returns,
# so that a printer that cannot print fails there, with the reason.
set -euo pipefail

queue=MailsheetPDF
# A queue of the test printer that lives only while start checks it prints.
probe_queue=MailsheetStartProbe
here=$(cd "$(dirname "$0")" && pwd)
ppd=$here/../tests/print/mailsheet-test-pdf.ppd
backend=$here/../tests/print/mailsheet-test-pdf-backend
cups_lib=/usr/lib/cups
# Filled in by start; cupsd is always stopped by the pid it was started with.
pid_file=cupsd.pid

die() { echo "test-cups: $*" >&2; exit 1; }

usage() {
  echo "usage: $0 start|stop|halt|resume|env DIR" >&2
  exit 2
}

[ $# -eq 2 ] || usage
command=$1
# Absolute and plain (no . or ..), as the state's marker records it.
dir=$(realpath -ms -- "$2")

# The folder holding the scheduler's state: where DIR points, or DIR itself
# when it is no link (nothing started yet, or a state kept inside DIR).
state=$dir
[ -L "$dir" ] && state=$(readlink -- "$dir")

client_env() {
  export CUPS_SERVER=$state/cups.sock
}

scheduler_running() { lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }

# The cupsd this DIR started, if it still runs (a recycled pid is not it).
running_pid() {
  [ -f "$state/$pid_file" ] || return 1
  local pid
  pid=$(cat "$state/$pid_file")
  [ -n "$pid" ] && { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF -- "$state/conf/cupsd.conf" || return 1
  echo "$pid"
}

# Only what this script made is ever removed: a state folder holds a marker
# naming the DIR that points to it.
marker=.test-cups
state_prefix=/tmp/mailsheet-cups-
ours() {
  if [ -L "$dir" ]; then
    if [ -e "$state" ]; then
      [ "$(cat "$state/$marker" 2>/dev/null)" = "$dir" ]
    else
      # Its state is gone (a cleaned /tmp): the link is ours by its target.
      case $state in "$state_prefix"*) ;; *) return 1 ;; esac
    fi
  else
    [ ! -e "$dir" ] || [ -f "$dir/$marker" ] || [ -z "$(ls -A "$dir" 2>/dev/null)" ]
  fi
}

stop() {
  ours || die "$dir was not made by $0; it is left as it is"
  halt
  if [ -L "$dir" ]; then
    rm -rf -- "$state"
    rm -f -- "$dir"
  else
    rm -rf -- "$dir"
  fi
}

write_config() {
  local user group system_group
  if [ "$(id -u)" -eq 0 ]; then
    user=lp
    group=lp
    system_group=root
  else
    user=$(id -un)
    group=$(id -gn)
    system_group=$group
  fi
  cat >"$state/conf/cups-files.conf" <<EOF
ServerRoot $state/conf
ServerBin $state/bin
RequestRoot $state/spool
TempDir $state/spool/tmp
CacheDir $state/cache
StateDir $state/state
ErrorLog $state/log/error_log
AccessLog $state/log/access_log
PageLog $state/log/page_log
Printcap $state/state/printcap
User $user
Group $group
SystemGroup $system_group
FileDevice No
CreateSelfSignedCerts No
EOF
  # Reachable only through the socket in DIR; every operation is open to
  # whoever reaches it, as the tests add, remove and cancel freely.
  cat >"$state/conf/cupsd.conf" <<EOF
Listen $state/cups.sock
LogLevel info
MaxLogSize 0
Browsing No
BrowseLocalProtocols none
WebInterface No
DefaultAuthType None
PreserveJobHistory Yes
PreserveJobFiles No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  JobPrivateAccess all
  JobPrivateValues none
  SubscriptionPrivateAccess all
  SubscriptionPrivateValues none
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
}

# The programs the scheduler runs: the system's filters and backends, and
# the test printer's backend, which must be in the backend folder.
write_server_bin() {
  local sub name
  mkdir -p "$state/bin/backend"
  for sub in filter daemon cgi-bin driver monitor notifier; do
    [ -e "$cups_lib/$sub" ] && ln -s "$cups_lib/$sub" "$state/bin/$sub"
  done
  for name in socket ipp lpd; do
    [ -e "$cups_lib/backend/$name" ] && ln -s "$cups_lib/backend/$name" "$state/bin/backend/$name"
  done
  install -m 0755 "$backend" "$state/bin/backend/mailsheet-pdf"
}

# Starts cupsd on the state in DIR and waits until it answers.
launch() {
  local cupsd
  cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
  # In the foreground of a session of its own, so that its pid is known and
  # no terminal signal or test runner's pipe reaches it.
  setsid "$cupsd" -f -c "$state/conf/cupsd.conf" -s "$state/conf/cups-files.conf" \
    </dev/null >>"$state/log/cupsd.out" 2>&1 &
  echo $! >"$state/$pid_file"

  client_env
  for _ in $(seq 1 100); do
    scheduler_running && break
    running_pid >/dev/null || break
    sleep 0.1
  done
  scheduler_running || die "cupsd did not start; see $state/log/error_log and $state/log/cupsd.out:
$(tail -n 20 "$state/log/error_log" "$state/log/cupsd.out" 2>/dev/null)"
}

# Stops the cupsd of DIR, if it runs, and waits until it is gone.
halt() {
  local pid
  if pid=$(running_pid); then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      [ -d "/proc/$pid" ] || break
      sleep 0.1
    done
    [ -d "/proc/$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  fi
  return 0
}

resume() {
  [ -f "$state/$marker" ] && [ -f "$state/conf/cupsd.conf" ] || die "$dir holds no scheduler made by $0"
  running_pid >/dev/null && die "the scheduler of $dir is running"
  launch
}

# A one-page PDF, for the printer's check at start.
write_probe_pdf() {
  local objects=(
    '<< /Type /Catalog /Pages 2 0 R >>'
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>'
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>'
  )
  local pdf='%PDF-1.4'$'\n' offsets=() i
  for i in "${!objects[@]}"; do
    offsets+=("${#pdf}")
    pdf+="$((i + 1)) 0 obj"$'\n'"${objects[i]}"$'\n'"endobj"$'\n'
  done
  local xref=${#pdf}
  pdf+="xref"$'\n'"0 $((${#objects[@]} + 1))"$'\n'"0000000000 65535 f "$'\n'
  for i in "${offsets[@]}"; do
    pdf+=$(printf '%010d 00000 n ' "$i")$'\n'
  done
  pdf+="trailer"$'\n'"<< /Size $((${#objects[@]} + 1)) /Root 1 0 R >>"$'\n'"startxref"$'\n'"$xref"$'\n'"%%EOF"$'\n'
  printf '%s' "$pdf" >"$1"
}

# What keeps the filters and the backend, run as lp, from their folders.
lp_access() {
  [ "$(id -u)" -eq 0 ] || return 0
  local what
  for what in "-x $state/bin/backend/mailsheet-pdf" "-r $state/bin/filter/pdftopdf" "-w $state/pdf" \
    "-x $state/spool"; do
    # shellcheck disable=SC2086
    runuser -u lp -- test $what 2>/dev/null || echo "user lp cannot use ${what#-? } (test ${what%% *})"
  done
}

# Prints one page through the test printer and waits for its PDF, so that a
# scheduler whose filters or backend cannot run fails here, with the reason,
# not in every test that prints after a time-out.
probe() {
  local said job pdf reason
  write_probe_pdf "$state/probe.pdf"
  # Aborted rather than held when the backend fails, so the wait ends.
  said=$(lpadmin -p "$probe_queue" -v "mailsheet-pdf:$state/pdf" -P "$ppd" -o printer-error-policy=abort-job -E 2>&1) ||
    die "lpadmin: $said"
  said=$(lp -d "$probe_queue" -t probe "$state/probe.pdf" 2>&1) || die "lp: $said"
  job=$(printf '%s\n' "$said" | sed -n "s/^request id is $probe_queue-\([0-9]*\) .*/\1/p")
  [ -n "$job" ] || die "lp said: $said"
  pdf=$state/pdf/job_$job.pdf
  local outcome="did not end in 30 s"
  for _ in $(seq 1 300); do
    [ -s "$pdf" ] && break
    if lpstat -W completed -o "$probe_queue" 2>/dev/null | grep -q "^$probe_queue-$job "; then
      outcome="ended without it"
      [ -s "$pdf" ] || sleep 0.2
      break
    fi
    sleep 0.1
  done
  if [ ! -s "$pdf" ]; then
    # The job's warnings and errors, and what its programs said of files.
    reason=$(grep -F "[Job $job]" "$state/log/error_log" | grep -E '^[EW] |denied|cannot|No such' | tail -n 8)
    halt
    die "the test printer did not print: a job to it $outcome, with no $pdf.
$(lp_access)
From $state/log/error_log:
$reason"
  fi
  rm -f -- "$pdf" "$state/pdf/job_$job.options" "$state/probe.pdf"
  said=$(lpadmin -x "$probe_queue" 2>&1) || die "lpadmin -x: $said"
}

start() {
  command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || die "cupsd is missing (package cups-daemon)"
  [ -f "$ppd" ] && [ -f "$backend" ] || die "the test printer's files are missing beside $here"
  # Clients reach the socket through DIR: its path must fit a socket address.
  [ ${#dir} -le 90 ] || die "$dir is too long a path for the scheduler's socket"
  stop
  mkdir -p -- "$(dirname -- "$dir")"
  # In /tmp, open to lp (see above), whatever the folders above DIR are.
  state=$(mktemp -d "${state_prefix}XXXXXX")
  chmod 0755 "$state"
  printf '%s\n' "$dir" >"$state/$marker"
  ln -s -- "$state" "$dir"
  mkdir -p "$state"/{conf,spool/tmp,cache,state,log,pdf}
  chmod 1777 "$state/pdf"
  write_config
  write_server_bin

  launch

  # lpadmin says that printer drivers are deprecated: no news here.
  local said
  said=$(lpadmin -p "$queue" -v "mailsheet-pdf:$state/pdf" -P "$ppd" -E 2>&1) || die "lpadmin: $said"
  said=$(lpadmin -d "$queue" 2>&1) || die "lpadmin: $said"
  local default
  default=$(lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')
  [ "$default" = "$queue" ] || die "the default printer is '${default}', not $queue"
  probe
}

case $command in
  start) start ;;
  stop) stop ;;
  halt)
    ours || die "$dir was not made by $0; it is left as it is"
    halt
    ;;
  resume) resume ;;
  env)
    client_env
    printf 'export CUPS_SERVER=%q\n' "$CUPS_SERVER"
    ;;
  *) usage ;;
esac
