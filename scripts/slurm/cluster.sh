#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for trying batch scripts and for
# the cluster test (tests/slurm). Everything it needs lives in STATE_DIR: its
# own slurm.conf, a MUNGE daemon with its own key and socket, the controller's
# state, the node's spool, logs and pid files. Nothing under /etc is written
# or read for the configuration, so it runs beside a real Slurm installation.
#
#   scripts/slurm/cluster.sh start  STATE_DIR   # prints the SLURM_CONF to use
#   scripts/slurm/cluster.sh status STATE_DIR
#   scripts/slurm/cluster.sh stop   STATE_DIR   # stops its daemons, removes STATE_DIR
#
# Clients (sbatch, squeue, scancel, sinfo, scontrol) reach it with
#   export SLURM_CONF=STATE_DIR/slurm.conf
#
# Needs root (SlurmUser and SlurmdUser are root) and Debian's slurm-wlm and
# munge packages. Daemons run without systemd and without cgroups.
set -euo pipefail

die() { echo "cluster.sh: $*" >&2; exit 1; }

usage() { echo "usage: $0 start|stop|status STATE_DIR" >&2; exit 2; }

[ $# -eq 2 ] || usage
action=$1
[ -n "$2" ] || usage
state=$(realpath -m -- "$2")
# Written first by start; stop removes STATE_DIR only when it carries this
# file, so a mistyped path is never deleted.
marker="$state/.mailsheet-slurm-cluster"
conf="$state/slurm.conf"

munge_dir="$state/munge"
munge_socket="$munge_dir/munge.socket"
munge_pid="$munge_dir/munged.pid"
ctld_pid="$state/slurmctld.pid"
slurmd_pid="$state/slurmd.pid"

find_program() {
  local name=$1 dir
  if command -v "$name" >/dev/null 2>&1; then command -v "$name"; return; fi
  for dir in /usr/sbin /sbin /usr/bin; do
    [ -x "$dir/$name" ] && { echo "$dir/$name"; return; }
  done
  return 1
}

# A process that has exited but is not reaped yet (a zombie) counts as gone.
process_alive() {
  local pid=$1 stat
  kill -0 "$pid" 2>/dev/null || return 1
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

pid_alive() {
  local file=$1 pid
  [ -s "$file" ] || return 1
  pid=$(cat "$file")
  [[ $pid =~ ^[0-9]+$ ]] && process_alive "$pid"
}

# Stops the process named in FILE and waits for it to go (up to 30 s, then
# SIGKILL): slurmd must be gone before its spool is removed.
stop_by_pid_file() {
  local file=$1 name=$2 pid
  pid_alive "$file" || return 0
  pid=$(cat "$file")
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 300); do
    process_alive "$pid" || { echo "stopped $name ($pid)"; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  echo "killed $name ($pid): it did not stop within 30 s" >&2
}

# Two distinct free TCP ports from the kernel's ephemeral range (both sockets
# are held until both numbers are known).
free_ports() {
  python3 - <<'EOF'
import socket
held = []
for _ in range(2):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
EOF
}

wait_for() {
  local what=$1 tries=$2; shift 2
  for _ in $(seq 1 "$tries"); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.2
  done
  die "$what did not come up; see the logs in $state"
}

node_idle() {
  local s
  s=$(SLURM_CONF=$conf sinfo -h -N -o '%T' 2>/dev/null) || return 1
  [ "$s" = idle ]
}

start() {
  [ "$(id -u)" -eq 0 ] || die "start needs root (the test cluster runs its daemons as root)"
  local munged slurmctld slurmd
  munged=$(find_program munged) || die "munged is missing (package munge)"
  slurmctld=$(find_program slurmctld) || die "slurmctld is missing (package slurm-wlm)"
  slurmd=$(find_program slurmd) || die "slurmd is missing (package slurm-wlm)"
  command -v sinfo >/dev/null || die "sinfo is missing (package slurm-client)"
  if pid_alive "$ctld_pid" || pid_alive "$slurmd_pid" || pid_alive "$munge_pid"; then
    die "a cluster is already running in $state"
  fi
  # A Unix socket path holds at most 107 bytes.
  [ ${#munge_socket} -le 100 ] || die "STATE_DIR is too long for the MUNGE socket path: $munge_socket"

  local mungekey
  mungekey=$(find_program mungekey) || die "mungekey is missing (package munge)"

  mkdir -p "$state"
  chmod 0755 "$state"
  : >"$marker"
  # A start that fails halfway stops what it started; the logs stay.
  trap 'stop_daemons >/dev/null' EXIT
  # No daemon runs here, so state left by an earlier cluster is stale.
  rm -rf -- "$state/ctld-state" "$state/slurmd-spool"
  # munged refuses a key, seed or log in a folder others may write to, and a
  # socket in one others cannot enter.
  mkdir -p "$munge_dir" "$state/ctld-state" "$state/slurmd-spool"
  chmod 0755 "$munge_dir"
  "$mungekey" --create --keyfile="$munge_dir/munge.key" --force >/dev/null
  chmod 0600 "$munge_dir/munge.key"
  "$munged" --socket="$munge_socket" --key-file="$munge_dir/munge.key" \
    --pid-file="$munge_pid" --log-file="$munge_dir/munged.log" \
    --seed-file="$munge_dir/munged.seed" \
    || die "munged did not start; see $munge_dir/munged.log"
  wait_for "munged" 50 sh -c "munge -n -S '$munge_socket' | unmunge -S '$munge_socket'"

  local node cpus ctld_port slurmd_port
  node=$(hostname -s)
  cpus=$(nproc)
  read -r ctld_port slurmd_port < <(free_ports)
  : >"$state/plugstack.conf"
  cat >"$conf" <<EOF
# Test cluster made by scripts/slurm/cluster.sh; removed by its "stop".
ClusterName=mailsheet-test
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$munge_socket
StateSaveLocation=$state/ctld-state
SlurmdSpoolDir=$state/slurmd-spool
SlurmctldPidFile=$ctld_pid
SlurmdPidFile=$slurmd_pid
SlurmctldLogFile=$state/slurmctld.log
SlurmdLogFile=$state/slurmd.log
PlugStackConfig=$state/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
MailProg=/bin/true
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
ReturnToService=2
MaxArraySize=10001
NodeName=$node NodeAddr=127.0.0.1 CPUs=$cpus State=UNKNOWN
PartitionName=batch Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF

  SLURM_CONF=$conf "$slurmctld" -f "$conf" \
    || die "slurmctld did not start; see $state/slurmctld.log"
  SLURM_CONF=$conf "$slurmd" -f "$conf" -N "$node" \
    || die "slurmd did not start; see $state/slurmd.log"
  wait_for "the node $node" 300 node_idle
  trap - EXIT
  echo "SLURM_CONF=$conf"
}

stop() {
  [ -d "$state" ] || { echo "no cluster in $state"; return 0; }
  [ -e "$marker" ] || die "$state was not made by this script; left as it is"
  # Cancelled jobs end their slurmstepd processes before slurmd goes.
  if pid_alive "$ctld_pid"; then
    local jobs
    jobs=$(SLURM_CONF=$conf squeue -h -o '%A' 2>/dev/null || true)
    if [ -n "$jobs" ]; then
      # shellcheck disable=SC2086
      SLURM_CONF=$conf scancel $jobs 2>/dev/null || true
      for _ in $(seq 1 100); do
        [ -z "$(SLURM_CONF=$conf squeue -h -o '%A' 2>/dev/null)" ] && break
        sleep 0.2
      done
    fi
  fi
  stop_daemons
  rm -rf -- "$state"
}

stop_daemons() {
  stop_by_pid_file "$slurmd_pid" slurmd
  stop_by_pid_file "$ctld_pid" slurmctld
  stop_by_pid_file "$munge_pid" munged
}

status() {
  local name file rc=0
  for name in munged slurmctld slurmd; do
    case $name in
      munged) file=$munge_pid ;;
      slurmctld) file=$ctld_pid ;;
      slurmd) file=$slurmd_pid ;;
    esac
    if pid_alive "$file"; then
      echo "$name: running ($(cat "$file"))"
    else
      echo "$name: not running"; rc=1
    fi
  done
  if [ $rc -eq 0 ]; then
    SLURM_CONF=$conf sinfo -N -o '%N %T %c' || rc=1
  fi
  return $rc
}

case $action in
  start) start ;;
  stop) stop ;;
  status) status ;;
  *) usage ;;
esac
