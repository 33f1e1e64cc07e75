# shellcheck shell=bash
# Displays: X servers of our own (Xvfb), and the virtual desktop that a Wine prefix opens on one,
# which every program in the prefix shares. Sourced by common.sh.

KESTROW_XVFB_PIDS=()

# Whether an X server has display $1. A run's /tmp is its own (run-namespaces.sh): the lock files
# and sockets of other runs' displays, and of the developer's, are out of its sight. But
# /proc/net/unix lists every socket of the network namespace, which all share, by the name it was
# bound to: an X server's abstract socket, and the one in its /tmp.
kestrow_display_taken() {
  awk -v socket="/tmp/.X11-unix/X$1" '$8 == socket || $8 == "@" socket { found = 1 }
    END { exit !found }' /proc/net/unix
}

# Starts an Xvfb of our own on a free display number, from 90 up (away from the numbers that
# display managers take), and exports DISPLAY. -displayfd says when it listens on every socket of
# its display; where another server has one (another run's, started on that number since the look
# above), Xvfb ends at once instead, and the next number is tried.
kestrow_start_display() {
  local number=89 attempts=0 pid said ready lock
  # One at a time in a run, which opens its lanes side by side: a number is taken, or passed over,
  # before the next start looks.
  exec {lock}>/tmp/kestrow-displays.lock
  flock "$lock"
  while [ $attempts -lt 8 ]; do
    attempts=$((attempts + 1))
    number=$((number + 1))
    while kestrow_display_taken "$number"; do
      number=$((number + 1))
    done
    # Without the lock, which would be held for as long as the server runs.
    exec {ready}< <(exec {lock}>&- && exec Xvfb ":${number}" -displayfd 3 -screen 0 2560x1600x24 \
      -nolisten tcp 3>&1 >/dev/null 2>&1)
    pid=$!
    said=""
    read -r -t 30 -u "$ready" said || true
    exec {ready}<&-
    if [ "$said" = "$number" ]; then
      KESTROW_XVFB_PIDS+=("$pid")
      export DISPLAY=":${number}"
      exec {lock}>&-
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  exec {lock}>&-
  say "Xvfb did not start on a display of its own (tried up to :${number})"
  return 1
}

# Ends the X servers that kestrow_start_display started, cleanly, so that they leave no lock.
kestrow_end_displays() {
  local pid
  for pid in "${KESTROW_XVFB_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  KESTROW_XVFB_PIDS=()
}

# The size of the virtual desktop the prefixes open: 1920x1080 unless KESTROW_WINE_DESKTOP names
# another that Wine lists, such as 1600x900.
kestrow_desktop_size() {
  printf '%s' "${KESTROW_WINE_DESKTOP:-1920x1080}"
}

# Opens the virtual desktop of the prefix $WINEPREFIX, whose server runs, on $DISPLAY, of the size
# asked for: every program in the prefix shares it. Wine closes a virtual desktop a few seconds
# after its last program has gone, and a program started after that runs on the X screen itself:
# a program of the test build's keeps it open (tests/script_helpers/desktop_keeper.cpp).
kestrow_open_desktop() {
  local size keeper=$KESTROW_ROOT/build/x64/bin/desktop_keeper.exe
  size=$(kestrow_desktop_size)
  kestrow_wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$size" /f \
    >/dev/null 2>&1
  # The programs above opened a desktop of the size the prefix had named, which the keeper would
  # keep: it goes with its server, and the desktop is opened afresh, the keeper its first program.
  kestrow_wineserver -k >/dev/null 2>&1 || true
  kestrow_wineserver -w
  kestrow_wineserver -p
  # With no terminal or pipe of ours, which it would hold open for as long as it runs.
  # shellcheck disable=SC2016 # expanded by that shell
  setsid bash -c 'source "$0" && kestrow_use_wine "$1" && kestrow_wine explorer.exe "/desktop=Default,$2" "$3"' \
    "$KESTROW_ROOT/tools/lib/common.sh" "$KESTROW_WINE_IN_USE" "$size" "$keeper" \
    </dev/null >/dev/null 2>&1 &
  # Its X window: named on Wine 8, unnamed on Wine 10.
  local tries=0
  until xwininfo -root -children 2>/dev/null | grep -q " $size+"; do
    tries=$((tries + 1))
    [ $tries -gt 150 ] && { say "the Wine $KESTROW_WINE_IN_USE desktop did not open at $size"; return 1; }
    sleep 0.2
  done
}
