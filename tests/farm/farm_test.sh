#!/usr/bin/env bash
# denoir submit on a real Slurm cluster of one machine, brought up here: munged,
# slurmctld and slurmd in the foreground, each with its own key, socket, state
# and spool folders under WORK and ports of its own, stopped by their process
# ids at the end, also when a check fails. On it, a sequence submitted in
# chunks is held byte for byte against one denoir render of the same frames:
# in plain chunks; with one task cancelled and one task's process killed
# mid-write, then the same submit again; with the same array submitted twice
# at once; and on the node cut to 2 CPUs. A movie's frames, submitted in
# chunks, are held against one render of the movie too.
#
# usage: farm_test.sh DENOIR WORK
# Exits 77 (skipped) only when the daemons cannot be started here.
set -euo pipefail

tool="$1"
work="$2"
port="${DENOIR_FARM_PORT:-16817}"
node=farm1
skip=77

say() { printf 'farm: %s\n' "$*"; }
fail() {
  printf 'farm: FAILED: %s\n' "$*" >&2
  exit 1
}
skip_test() {
  printf 'farm: SKIPPED: %s\n' "$*"
  exit "$skip"
}

for program in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel sinfo oiiotool ffmpeg; do
  command -v "$program" >/dev/null ||
    skip_test "$program is not installed (scripts/test installs munge, slurmctld, slurmd and slurm-client)"
done
# One test cluster at a time on these ports: another build tree's farm test
# (a second work tree, CI) is waited for, up to ten minutes.
command -v flock >/dev/null || skip_test "flock (util-linux) is not installed"
exec 9>"${TMPDIR:-/tmp}/denoir-farm-$port.lock"
flock -w 600 9 || fail "another farm test has held ports $port and $((port + 1)) for ten minutes"
for p in "$port" $((port + 1)); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
    fail "port $p is taken by another program (DENOIR_FARM_PORT moves the test cluster)"
  fi
done

rm -rf "$work"
mkdir -p "$work"/{munge/key,munge/run,state,spool,log}
chmod 700 "$work/munge/key"
# pause SECONDS: a sleep that starts no program, read from a pipe nobody
# writes: on a busy machine a step of a held task is as short as asked,
# not as long as starting sleep takes.
mkfifo "$work/tick"
exec {tick}<>"$work/tick"
pause() { read -r -t "$1" -u "$tick" _ || true; }
chmod 755 "$work/munge/run"
conf="$work/slurm.conf"
# Sockets are named by paths of at most 107 bytes: munged's, and those slurmd
# makes in its spool for each job step. A build tree deep down is reached
# through a short link instead.
near="$work"
if [ ${#work} -gt 48 ]; then
  near="$(mktemp -u "${TMPDIR:-/tmp}/denoir-farm-XXXXXX")"
  ln -s "$work" "$near"
fi
socket="$near/munge/run/munge.socket"
user="$(id -un)"
# Every daemon carries this in its environment, and so does every process of
# a job (the clients pass SLURM_CONF on): what is left at the end is found by
# it and stopped by its process id.
marker="DENOIR_FARM_CLUSTER=$work"
slurm() { SLURM_CONF="$conf" "$@"; }

declare -A daemon_pid=()

write_conf() {
  cat >"$conf" <<EOF
ClusterName=denoirfarm
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=$user
SlurmdUser=$user
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$near/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
SwitchType=switch/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerParameters=batch_sched_delay=0
SlurmdParameters=config_overrides
ReturnToService=2
KillWait=2
MinJobAge=600
NodeName=$node NodeHostname=localhost NodeAddr=127.0.0.1 CPUs=$1 RealMemory=4000 State=UNKNOWN
PartitionName=render Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
}

# start NAME COMMAND...: a daemon in the foreground, in the background of
# this script, its output in log/NAME.out.
start() {
  local name="$1"
  shift
  env "$marker" SLURM_CONF="$conf" "$@" </dev/null >"$work/log/$name.out" 2>&1 9>&- {tick}>&- &
  daemon_pid[$name]=$!
}

# stop NAME: by its process id, TERM and then KILL.
stop() {
  local pid="${daemon_pid[$1]:-}"
  [ -n "$pid" ] || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset "daemon_pid[$1]"
}

# The processes started from the cluster, by the marker or the cluster's
# configuration in their environment.
leftovers() {
  grep -lzxF -e "$marker" -e "SLURM_CONF=$conf" /proc/[0-9]*/environ 2>/dev/null |
    sed 's|/proc/\([0-9]*\)/environ|\1|' | grep -vx "$$" || true
}

show_logs() {
  local f
  for f in "$work"/log/*; do
    printf '\n--- %s (last lines)\n' "$f"
    tail -n 15 "$f"
  done
  for f in "$work"/run/logs/*/*.log; do
    [ -e "$f" ] || continue
    printf '\n--- %s\n' "$f"
    cat "$f"
  done
}

cleanup() {
  local status=$? jobs p left
  trap - EXIT
  [ "$status" -eq 0 ] || [ "$status" -eq "$skip" ] || show_logs >&2
  if [ -n "${daemon_pid[slurmctld]:-}" ]; then
    jobs=$(slurm squeue -h -o %A 2>/dev/null | sort -u || true)
    [ -z "$jobs" ] || slurm scancel $jobs 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(slurm squeue -h 2>/dev/null || true)" ] && break
      sleep 0.2
    done
  fi
  stop slurmd
  stop slurmctld
  stop munged
  [ "$near" = "$work" ] || rm -f "$near"
  for p in $(leftovers); do kill -KILL "$p" 2>/dev/null || true; done
  # Killed processes take their time to go on a busy machine.
  for _ in $(seq 100); do
    left=$(leftovers)
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    echo "farm: FAILED: processes of the cluster still run: $left" >&2
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
# Stopped from outside (a time-out, Ctrl-C): the cluster goes too.
trap 'exit 143' TERM
trap 'exit 130' INT

# Brings the controller and the node up with cpus CPUs (the node's processes
# on as many of the machine's, when taskset is given) and waits until the
# node is idle.
start_slurm() {
  local cpus="$1" bind=()
  [ "${2:-}" = taskset ] && bind=(taskset -c "0-$((cpus - 1))")
  write_conf "$cpus"
  start slurmctld slurmctld -D -i -f "$conf"
  start slurmd "${bind[@]}" slurmd -D -N "$node" -f "$conf"
  local state=""
  for _ in $(seq 300); do
    for d in slurmctld slurmd; do
      kill -0 "${daemon_pid[$d]}" 2>/dev/null || {
        tail -n 20 "$work/log/$d.out"
        skip_test "$d cannot start on this machine (its log is above)"
      }
    done
    state=$(slurm sinfo -h -n "$node" -o %T 2>/dev/null || true)
    [ "$state" = idle ] && return 0
    sleep 0.2
  done
  fail "the node is not idle after 60 s (state \"$state\")"
}

say "starting munged, slurmctld and slurmd (ports $port, $((port + 1))) in $work"
mungekey --create --keyfile="$work/munge/key/munge.key"
start munged munged -F --socket="$socket" --key-file="$work/munge/key/munge.key" \
  --pid-file="$work/munge/run/munged.pid" --seed-file="$work/munge/key/munged.seed" \
  --log-file="$work/log/munged.log"
for _ in $(seq 600); do
  [ -S "$socket" ] && break
  kill -0 "${daemon_pid[munged]}" 2>/dev/null || {
    cat "$work/log/munged.out"
    skip_test "munged cannot start on this machine (its log is above)"
  }
  sleep 0.1
done
[ -S "$socket" ] || skip_test "munged made no socket in 60 s"
start_slurm 4

# ---------------------------------------------------------------------------
# The shot, and the one render every farm run is held against.
run="$work/run"
mkdir -p "$run"/{shot,ref,chunks,broken,twice,two}
cd "$run"
frames=24
for f in $(seq $frames); do
  oiiotool --pattern "noise:type=uniform:min=0:max=1.3:seed=$f" 1920x1080 4 -d half \
    -o "$(printf 'shot/fl_%04d.exr' "$f")"
done
"$tool" render --quiet --keep-date shot/fl_####.exr ref/fl_####.exr

# submit DIR [options...]: denoir submit of the shot into DIR; sets job and
# check to the two job ids.
submit() {
  local dir="$1" out
  shift
  out=$(slurm "$tool" submit --keep-date --logs "logs/$dir" "$@" shot/fl_####.exr "$dir/fl_####.exr") ||
    fail "denoir submit into $dir failed: $out"
  echo "$out"
  job=$(sed -n 's/^denoir: submitted job \([0-9]*\):.*/\1/p' <<<"$out")
  check=$(sed -n 's/.*, and job \([0-9]*\), which checks.*/\1/p' <<<"$out")
  [ -n "$job" ] && [ -n "$check" ] || fail "no job ids in: $out"
}

# wait_jobs IDS...: until the scheduler holds none of them, 5 minutes at most.
wait_jobs() {
  local ids
  ids=$(
    IFS=,
    echo "$*"
  )
  for _ in $(seq 1500); do
    [ -z "$(slurm squeue -h -j "$ids" 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  fail "jobs $ids still run after 5 minutes"
}

# exit_codes JOB: "TASK EXITCODE" for each task (or the job itself).
exit_codes() {
  slurm scontrol show job -o "$1" |
    sed -n 's/.*\bArrayTaskId=\([0-9]*\).*\bExitCode=\([0-9:]*\).*/\1 \2/p; t; s/.*\bExitCode=\([0-9:]*\).*/- \1/p'
}

# all_tasks_ok JOB: every task ended with status 0.
all_tasks_ok() {
  local codes
  codes=$(exit_codes "$1")
  [ -n "$codes" ] || fail "job $1: the scheduler knows no task"
  if grep -qv ' 0:0$' <<<"$codes"; then fail "job $1: tasks failed: $(tr '\n' ' ' <<<"$codes")"; fi
}

# same_as_ref DIR: every frame there, byte for byte the single render's, and
# no temporary file.
same_as_ref() {
  local f n=0
  for f in ref/*.exr; do
    cmp -s "$f" "$1/${f#ref/}" || fail "$1/${f#ref/} is not the single render's file"
    n=$((n + 1))
  done
  [ "$n" -eq "$frames" ] || fail "ref holds $n frames"
  [ "$(ls "$1" | wc -l)" -eq "$frames" ] || fail "$1 holds other files: $(ls "$1")"
  [ -z "$(find "$1" -name '*.denoir-partial-*')" ] || fail "$1: temporary files left"
}

# check_says CHECK DIR TEXT: the log of check job CHECK, under logs/DIR, says TEXT.
check_says() {
  local log="logs/$2/denoir-check-$1.log"
  [ -f "$log" ] || fail "the check job $1 left no log $log"
  grep -qF "$3" "$log" || fail "the check's log $log does not say \"$3\": $(cat "$log")"
}

# hold JOB TASK...: the tool's processes in those tasks of an array of
# this cluster (another test cluster, run at once from another tree on
# other ports, has the same job ids), each stopped (SIGSTOP) as soon as it
# is found running; sets held[TASK] to their process ids.
declare -A held=()
hold() {
  local job="$1" p task want end=$((SECONDS + 120))
  shift
  held=()
  while ((SECONDS < end)); do
    for p in $(grep -lx denoir /proc/[0-9]*/comm 2>/dev/null | sed 's|/comm$|/environ|' |
      xargs -r grep -lzxF "SLURM_CONF=$conf" 2>/dev/null |
      xargs -r grep -lzxF "SLURM_ARRAY_JOB_ID=$job" 2>/dev/null | sed 's|/proc/\([0-9]*\)/environ|\1|'); do
      task=$(tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | sed -n 's/^SLURM_ARRAY_TASK_ID=//p')
      for want in "$@"; do
        if [ "$task" = "$want" ] && [ -z "${held[$task]:-}" ] && kill -STOP "$p" 2>/dev/null; then
          held[$task]=$p
        fi
      done
    done
    [ "${#held[@]}" -lt $# ] || return 0
    pause 0.01
  done
  fail "tasks $* of job $job did not all run in 2 minutes (found: ${!held[*]})"
}

# stopped PID: until the process is stopped (status 0), or has ended (1);
# one in a long disk wait stops when the wait is over.
stopped() {
  local state end=$((SECONDS + 60))
  while ((SECONDS < end)); do
    state=$(sed -n 's/.*) \(.\).*/\1/p' "/proc/$1/stat" 2>/dev/null) || return 1
    case "$state" in
      T | t) return 0 ;;
      Z | X | "") return 1 ;;
    esac
    pause 0.001
  done
  fail "process $1 did not stop in 60 s"
}

# step_until PID SECONDS TEST...: lets a stopped process run in short steps,
# each followed by a stop that is waited for, until TEST holds between two
# steps; it is left stopped then. Status 0 then, 1 when SECONDS ran out, 2
# when the process ended first.
step_until() {
  local pid="$1" end=$((SECONDS + $2))
  shift 2
  while ((SECONDS < end)); do
    kill -STOP "$pid" 2>/dev/null && stopped "$pid" || return 2
    "$@" && return 0
    kill -CONT "$pid"
    pause 0.005
  done
  return 1
}

# ---------------------------------------------------------------------------
say "a sequence in chunks"
submit chunks --chunk 5
wait_jobs "$job" "$check"
all_tasks_ok "$job"
all_tasks_ok "$check"
check_says "$check" chunks "$frames of $frames outputs of chunks/fl_####.exr are there and complete"
same_as_ref chunks
# Each frame rendered by one task, once.
rendered=$(cat logs/chunks/denoir-"$job"_*.log | grep -c ' -> chunks/fl_')
[ "$rendered" -eq "$frames" ] || fail "the tasks rendered $rendered frames for $frames"

# ---------------------------------------------------------------------------
say "a movie's frames in chunks"
mkdir -p movie movie_ref
ffmpeg -v error -f lavfi -i testsrc2=size=64x32:rate=10 -frames:v 10 -c:v qtrle -pix_fmt rgb24 shot.mov
"$tool" render --quiet --keep-date shot.mov movie_ref/k_####.exr
out=$(slurm "$tool" submit --keep-date --chunk 4 --logs logs/movie shot.mov movie/k_####.exr) ||
  fail "denoir submit of the movie failed: $out"
echo "$out"
grep -qF "3 tasks of up to 4 frames (10 frames to render)" <<<"$out" || fail "the movie's 10 frames were not cut in 3 chunks"
job=$(sed -n 's/^denoir: submitted job \([0-9]*\):.*/\1/p' <<<"$out")
check=$(sed -n 's/.*, and job \([0-9]*\), which checks.*/\1/p' <<<"$out")
wait_jobs "$job" "$check"
all_tasks_ok "$job"
all_tasks_ok "$check"
check_says "$check" movie "10 of 10 outputs of movie/k_####.exr are there and complete"
for f in movie_ref/*.exr; do
  cmp -s "$f" "movie/${f#movie_ref/}" || fail "movie/${f#movie_ref/} is not the single render's file"
done
[ "$(ls movie | wc -l)" -eq 10 ] || fail "movie holds other files: $(ls movie)"

# ---------------------------------------------------------------------------
say "a task cancelled and a task killed mid-write, then the same submit again"
# Submitted held and let go only here: tasks start the moment the array is
# submitted, and a busy machine can take seconds to end denoir submit.
submit broken --chunk 8 --sbatch=--hold
slurm scontrol release "$job" "$check"
# Tasks 0 and 1 are stopped from the moment they are found, so that neither
# runs on while the other is seen to. Each is let run in short steps and is
# looked at only while stopped: it cannot end between what is seen and what
# is done to it.
hold "$job" 0 1
pid0=${held[0]}
pid1=${held[1]}
# Task 0: cancelled once its first frame is written, its others not yet.
step=0
step_until "$pid0" 120 test -e broken/fl_0001.exr || step=$?
[ "$step" -ne 1 ] || fail "task 0 wrote no frame in 2 minutes of steps"
[ "$step" -ne 2 ] || fail "task 0 ended before it was held with its first frame written"
slurm scancel "${job}_0"
# Task 1: killed while a frame is being written.
partial_of() { compgen -G "broken/.fl_*.exr.denoir-partial-*-$1-*" >/dev/null; }
step=0
step_until "$pid1" 120 partial_of "$pid1" || step=$?
[ "$step" -ne 1 ] || fail "task 1 was not caught writing a frame in 2 minutes of steps"
[ "$step" -ne 2 ] || fail "task 1 ended before it was caught writing a frame"
kill -KILL "$pid1"
wait_jobs "$job" "$check"
codes=$(exit_codes "$job")
grep -q '^0 0:0$' <<<"$codes" && fail "the cancelled task 0 ended with status 0: $codes"
grep -q '^1 0:9$' <<<"$codes" || fail "task 1 was not killed by signal 9: $codes"
grep -q '^2 0:0$' <<<"$codes" || fail "task 2 failed: $codes"
done_before=$(ls broken/fl_*.exr | wc -l)
[ "$done_before" -lt "$frames" ] || fail "every frame was written although two tasks were stopped"
[ -n "$(find broken -name '*.denoir-partial-*')" ] || fail "the killed task left no temporary file"
check_says "$check" broken "outputs of broken/fl_####.exr are not there or not complete: frames"
[ "$(exit_codes "$check")" != "- 0:0" ] || fail "the check passed with frames missing"
stat -c '%n %i %y' broken/fl_*.exr >before.txt
submit broken --chunk 8 >resubmit.txt
cat resubmit.txt
grep -qF "$((frames - done_before)) frames to render, $done_before complete already" resubmit.txt ||
  fail "the resubmission does not render just the missing frames"
wait_jobs "$job" "$check"
all_tasks_ok "$job"
all_tasks_ok "$check"
check_says "$check" broken "$frames of $frames outputs of broken/fl_####.exr are there and complete"
same_as_ref broken
# What was complete is untouched: the same file, the same time.
while read -r name inode when; do
  [ "$(stat -c '%n %i %y' "$name")" = "$name $inode $when" ] || fail "$name was written again"
done <before.txt

# ---------------------------------------------------------------------------
say "the same array submitted twice at once"
submit twice --chunk 12 --sbatch=--hold
first=("$job" "$check")
submit twice --chunk 12 --sbatch=--hold
second=("$job" "$check")
slurm scontrol release "${first[0]}" "${second[0]}" "${first[1]}" "${second[1]}"
# The two arrays' first tasks are held until both run, then let go at once:
# however late a busy machine starts one, they render the same frames at
# the same time.
hold "${first[0]}" 0
a=${held[0]}
hold "${second[0]}" 0
kill -CONT "$a" "${held[0]}"
wait_jobs "${first[@]}" "${second[@]}"
for j in "${first[@]}" "${second[@]}"; do all_tasks_ok "$j"; done
same_as_ref twice
meanwhile=$(cat logs/twice/denoir-[0-9]*_*.log | grep -c 'completed by another render meanwhile' || true)
[ "$meanwhile" -gt 0 ] || fail "the two arrays never met on a frame"
! grep -l 'failed\|appeared while rendering' logs/twice/*.log || fail "a task reported a failure"

# ---------------------------------------------------------------------------
say "the node cut to 2 CPUs"
stop slurmd
stop slurmctld
start_slurm 2 taskset
submit two --chunk 12 --cpus 2
wait_jobs "$job" "$check"
all_tasks_ok "$job"
same_as_ref two
for log in logs/two/denoir-"$job"_*.log; do
  grep -qF "frames 1-12, 2 at once" "$log" || grep -qF "frames 13-24, 2 at once" "$log" ||
    fail "$log: the task did not take its 2 CPUs"
  grep -qF "12 of 12 frames rendered through DeNoir_64.so" "$log" || fail "$log: no summary"
  grep -qF "2 at once on 2 CPUs)" "$log" || fail "$log: the render did not run 2 threads on 2 CPUs"
done

say "all farm checks passed"
