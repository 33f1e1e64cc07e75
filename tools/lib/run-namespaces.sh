# shellcheck shell=bash
# A run's own namespaces. A script that starts things (kestrow_begin_run) starts itself again in a
# mount namespace and a PID namespace of its own, with a /tmp of its own. What it mounts there is
# never seen in this machine's namespace, so no `rm -rf build` can reach through a mount of the
# Debian root into the checkout or /dev. When the script there, PID 1 of its namespace, ends,
# however it ends, SIGKILL included, the kernel kills every process left in the namespace, and the
# mounts and the /tmp go with the last of them. Sourced by common.sh.
#
# Three processes hold it up, each dying with the one before:
#   the script as it was started, which waits, and hands on the signals it is sent: unshare
#     blocks SIGINT and SIGTERM while it waits, and PID 1 of a namespace gets only the signals
#     it has a handler for;
#   unshare, which dies when the script dies (setpriv's parent death signal);
#   the script again, as PID 1 inside, which dies when unshare dies (--kill-child).
# A user who is not root (tools/run lets one run) gets a user namespace too, to make the others;
# root there is that user, with no more rights on this machine than theirs.

# Starts this script again, with its arguments ($@), in namespaces of its own, hands on the
# signals it is sent, and exits as it exits. Never returns.
kestrow_enter_run_namespaces() {
  local as_user=() namespaces status signal said
  # Who runs this, on this machine: inside, everyone is root of the namespace.
  export KESTROW_MACHINE_UID=${KESTROW_MACHINE_UID:-$(id -u)}
  [ "$(id -u)" -eq 0 ] || as_user=(--user --map-root-user)
  if ! said=$(unshare "${as_user[@]}" --pid --fork --mount --propagation private --mount-proc \
    true 2>&1); then
    say "${0##*/} runs in a mount and PID namespace of its own, so that nothing it mounts or starts outlives it, and none can be made here: $said"
    exit 1
  fi
  # What the script inside takes for its run's mark, and how it knows it has just been started
  # there; it is not handed on to what that script starts.
  export KESTROW_ENTERING_RUN=$$.$RANDOM.$SECONDS
  # setsid: the terminal's Ctrl+C reaches only this shell, which hands it on once, and no
  # program inside is stopped for using the terminal from the background. env: a program this
  # shell starts in the background has SIGINT ignored, which bash there could not trap.
  setpriv --pdeathsig KILL -- unshare "${as_user[@]}" --pid --fork --kill-child --mount \
    --propagation private --mount-proc -- setsid env --default-signal=INT "$BASH" "$0" "$@" <&0 &
  namespaces=$!
  unset KESTROW_ENTERING_RUN
  for signal in INT TERM HUP; do
    # shellcheck disable=SC2064 # the signal and the process, as they are now
    trap "kestrow_hand_on_signal $signal $namespaces" "$signal"
  done
  while :; do
    status=0
    wait "$namespaces" || status=$?
    # A signal ends the wait, not the run.
    kill -0 "$namespaces" 2>/dev/null || break
  done
  exit "$status"
}

# Hands signal $1 on to PID 1 of the namespaces that unshare ($2) made. Until the script there has
# set its handler for it, it would never see it: unshare is killed instead, and with it all that
# the script has started so far, nothing yet of what kestrow_begin_run would end.
kestrow_hand_on_signal() {
  local inside="" caught="" number
  number=$(kill -l "$1")
  read -r inside _ 2>/dev/null <"/proc/$2/task/$2/children" || true
  [ -z "$inside" ] || caught=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$inside/status" 2>/dev/null)
  if [ -n "$caught" ] && (((0x$caught >> (number - 1)) & 1)); then
    kill -s "$1" "$inside" 2>/dev/null || true
  else
    kill -s KILL "$2" 2>/dev/null || true
  fi
}

# Whether this shell is the script just started again in its namespaces, PID 1 there.
kestrow_entering_run_namespaces() {
  [ "$$" -eq 1 ] && [ -n "${KESTROW_ENTERING_RUN:-}" ]
}

# Whether this process runs in a run's namespaces, where mounts go with the run: its /tmp is the
# run's own (kestrow_make_run_tmp), which this machine's mount namespace never has.
kestrow_in_run_namespaces() {
  awk '$5 == "/tmp" { source = $(NF - 1) } END { exit source != "kestrow-run-tmp" }' \
    /proc/self/mountinfo
}

# Gives the run a /tmp of its own, which goes with it: the X displays' locks and sockets, the Wine
# servers' sockets, what mktemp makes. What the run needs of the machine's /tmp stays within reach,
# bound into the new one at its own path: a checkout there, and the developer's own display
# (DISPLAY, for tools/run), its socket and its X authority file. (An X server's abstract socket,
# which clients try first, belongs to the network namespace, which the run shares.)
kestrow_make_run_tmp() {
  local machine_tmp path paths=("$KESTROW_ROOT") reached
  if [[ "${DISPLAY:-}" =~ ^(unix)?:([0-9]+)(\.[0-9]+)?$ ]]; then
    paths+=("/tmp/.X11-unix/X${BASH_REMATCH[2]}")
  fi
  paths+=("${XAUTHORITY:-}")
  # The machine's /tmp, still reached through this after the new one covers it.
  exec {machine_tmp}</tmp
  if ! mount -t tmpfs -o mode=1777 kestrow-run-tmp /tmp; then
    exec {machine_tmp}<&-
    say "The run could not have a /tmp of its own."
    return 1
  fi
  install -d -m 1777 /tmp/.X11-unix
  for path in "${paths[@]}"; do
    [[ "$path" == /tmp/* ]] || continue
    reached=/proc/self/fd/$machine_tmp/${path#/tmp/}
    if [ -d "$reached" ]; then
      mkdir -p "$path"
    elif [ -e "$reached" ]; then
      mkdir -p "$(dirname "$path")"
      touch "$path"
    else
      continue
    fi
    # Not canonicalized: the path through the descriptor leads to the machine's /tmp.
    mount --no-canonicalize --bind "$reached" "$path" ||
      say "The run's /tmp could not reach $path in this machine's."
  done
  exec {machine_tmp}<&-
}
