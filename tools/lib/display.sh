# shellcheck shell=bash
# Displays: X servers of our own (Xvfb), and the virtual desktop that a Wine prefix opens on one,
# which every program in the prefix shares. Sourced by common.sh.

KESTROW_XVFB_PIDS=()

# Starts an Xvfb of our own on a free display number and exports DISPLAY.
kestrow_start_display() {
  local number=90
  while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
    number=$((number + 1))
  done
  Xvfb ":${number}" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
  local pid=$!
  KESTROW_XVFB_PIDS+=("$pid")
  local tries=0
  until [ -e "/tmp/.X11-unix/X${number}" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
      say "Xvfb did not start on :${number}"
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":${number}"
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
# a program of the test build's keeps it open (tests/remote/desktop_keeper.cpp).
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
