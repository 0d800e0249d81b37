#!/usr/bin/env bash
# A CUPS scheduler of the tests' own, so that tests print without touching
# the machine's printing system (/etc/cups, its queues, its default printer).
#
#   scripts/test-cups.sh start DIR   starts one with all its state in DIR
#                                    (made afresh), listening on DIR/cups.sock
#   scripts/test-cups.sh stop DIR    stops it and removes DIR
#   scripts/test-cups.sh halt DIR    stops it and keeps DIR: its queues and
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
# As root the scheduler runs the printer's filters as "lp", as any other user
# it runs everything as that user.
set -euo pipefail

queue=MailsheetPDF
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
dir=$2
case $dir in
  /*) ;;
  *) dir=$PWD/$dir ;;
esac

client_env() {
  export CUPS_SERVER=$dir/cups.sock
}

scheduler_running() { lpstat -r 2>/dev/null | grep -q 'scheduler is running'; }

# The cupsd this DIR started, if it still runs (a recycled pid is not it).
running_pid() {
  [ -f "$dir/$pid_file" ] || return 1
  local pid
  pid=$(cat "$dir/$pid_file")
  [ -n "$pid" ] && { tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null | grep -qF -- "$dir/conf/cupsd.conf" || return 1
  echo "$pid"
}

# Only a folder this script made is ever removed.
marker=.test-cups
ours() { [ ! -e "$dir" ] || [ -f "$dir/$marker" ] || [ -z "$(ls -A "$dir" 2>/dev/null)" ]; }

stop() {
  ours || die "$dir was not made by $0; it is left as it is"
  halt
  rm -rf -- "$dir"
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
  cat >"$dir/conf/cups-files.conf" <<EOF
ServerRoot $dir/conf
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
User $user
Group $group
SystemGroup $system_group
FileDevice No
CreateSelfSignedCerts No
EOF
  # Reachable only through the socket in DIR; every operation is open to
  # whoever reaches it, as the tests add, remove and cancel freely.
  cat >"$dir/conf/cupsd.conf" <<EOF
Listen $dir/cups.sock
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
  mkdir -p "$dir/bin/backend"
  for sub in filter daemon cgi-bin driver monitor notifier; do
    [ -e "$cups_lib/$sub" ] && ln -s "$cups_lib/$sub" "$dir/bin/$sub"
  done
  for name in socket ipp lpd; do
    [ -e "$cups_lib/backend/$name" ] && ln -s "$cups_lib/backend/$name" "$dir/bin/backend/$name"
  done
  install -m 0755 "$backend" "$dir/bin/backend/mailsheet-pdf"
}

# Starts cupsd on the state in DIR and waits until it answers.
launch() {
  local cupsd
  cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
  # In the foreground of a session of its own, so that its pid is known and
  # no terminal signal or test runner's pipe reaches it.
  setsid "$cupsd" -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
    </dev/null >>"$dir/log/cupsd.out" 2>&1 &
  echo $! >"$dir/$pid_file"

  client_env
  for _ in $(seq 1 100); do
    scheduler_running && break
    running_pid >/dev/null || break
    sleep 0.1
  done
  scheduler_running || die "cupsd did not start; see $dir/log/error_log and $dir/log/cupsd.out:
$(tail -n 20 "$dir/log/error_log" "$dir/log/cupsd.out" 2>/dev/null)"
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
  [ -f "$dir/$marker" ] && [ -f "$dir/conf/cupsd.conf" ] || die "$dir holds no scheduler made by $0"
  running_pid >/dev/null && die "the scheduler of $dir is running"
  launch
}

start() {
  command -v cupsd >/dev/null || [ -x /usr/sbin/cupsd ] || die "cupsd is missing (package cups-daemon)"
  [ -f "$ppd" ] && [ -f "$backend" ] || die "the test printer's files are missing beside $here"
  # The socket's path must fit a socket address.
  [ ${#dir} -le 90 ] || die "$dir is too long a path for the scheduler's socket"
  stop
  mkdir -p "$dir"
  touch "$dir/$marker"
  # The filters run as another user: they must reach the spool and the PDFs.
  chmod 0755 "$dir"
  mkdir -p "$dir"/{conf,spool/tmp,cache,state,log,pdf}
  chmod 1777 "$dir/pdf"
  write_config
  write_server_bin

  launch


  # lpadmin says that printer drivers are deprecated: no news here.
  local said
  said=$(lpadmin -p "$queue" -v "mailsheet-pdf:$dir/pdf" -P "$ppd" -E 2>&1) || die "lpadmin: $said"
  said=$(lpadmin -d "$queue" 2>&1) || die "lpadmin: $said"
  local default
  default=$(lpstat -d 2>/dev/null | sed -n 's/^system default destination: //p')
  [ "$default" = "$queue" ] || die "the default printer is '${default}', not $queue"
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
