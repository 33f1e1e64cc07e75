# shellcheck shell=bash
# The lanes of the Wine test beds, which tests/beds.txt lists. A bed's lane is where its programs
# run: an X display, a Wine prefix opened afresh from its Wine's base prefix (prefix.sh) and that
# prefix's server. A lanes folder (KESTROW_LANES) holds a folder for each lane open, named by its
# bed, with its prefix (prefix/) and what a script needs to enter it (lane). tools/test opens one
# for every Wine bed in build/lanes/test; tools/run, the benchmarks and tools/window-picture open
# the one they run in, each in a lanes folder of its own. A script started in a lane (the Wine test
# runner, the stage's runner, start-traced) finds it by its bed's name: kestrow_enter_lane.
# Sourced by common.sh.

KESTROW_BEDS_LIST=$KESTROW_ROOT/tests/beds.txt

# Reads the row of bed $1 from the list: what runs its programs (KESTROW_BED_WIN32: wine8,
# wine10 or windows) and how its prefix is made (KESTROW_BED_PREFIX_KIND). Fails, saying so, where
# the list has no such bed.
kestrow_read_bed() {
  local name win32 prefix_kind
  while read -r name win32 _ _ prefix_kind _; do
    [ "$name" = "$1" ] || continue
    KESTROW_BED_WIN32=$win32
    KESTROW_BED_PREFIX_KIND=$prefix_kind
    return 0
  done <"$KESTROW_BEDS_LIST"
  say "tests/beds.txt has no bed ${1:-(none)}."
  return 1
}

# The beds whose programs run under a Wine here, one name a line.
kestrow_wine_beds() {
  awk '$1 !~ /^#/ && NF >= 5 && $2 ~ /^wine/ { print $1 }' "$KESTROW_BEDS_LIST"
}

# Makes build/lanes/$1 the lanes folder of this script, empty, and exports it as KESTROW_LANES:
# the servers of the lanes an earlier run left open there are ended first.
kestrow_make_lanes_folder() {
  export KESTROW_LANES=$KESTROW_ROOT/build/lanes/$1
  local lane bed
  for lane in "$KESTROW_LANES"/*/lane; do
    [ -f "$lane" ] || continue
    bed=${lane%/lane}
    bed=${bed##*/}
    (kestrow_enter_lane "$bed" 2>/dev/null && kestrow_wineserver -k >/dev/null 2>&1) || true
  done
  rm -rf "$KESTROW_LANES"
  mkdir -p "$KESTROW_LANES"
}

# Opens the lane of Wine bed $1 in KESTROW_LANES: an X display of its own (or the display $2), its
# prefix from its Wine's base, and its server, until kestrow_cleanup.
kestrow_open_lane() {
  local bed=$1 folder=$KESTROW_LANES/$1
  kestrow_read_bed "$bed"
  case "$KESTROW_BED_WIN32" in
    wine8 | wine10) kestrow_use_wine "${KESTROW_BED_WIN32#wine}" ;;
    *) say "Bed $bed runs no Wine: it has no lane here."; return 1 ;;
  esac
  if [ -n "${2:-}" ]; then
    export DISPLAY=$2
  else
    kestrow_start_display
  fi
  mkdir -p "$folder"
  if [ "$KESTROW_BED_PREFIX_KIND" = no-unix-drive ]; then
    kestrow_open_prefix "$folder/prefix" --no-unix-drive
  else
    kestrow_open_prefix "$folder/prefix"
  fi
  # What tells the test programs that this prefix is a lane's, and whose: they change no other.
  printf 'bed=%s\r\n' "$bed" >"$WINEPREFIX/drive_c/kestrow-lane.txt"
  printf 'KESTROW_LANE_WINE=%s\nKESTROW_LANE_PREFIX=%s\nKESTROW_LANE_DISPLAY=%s\nKESTROW_LANE_UNIX_DRIVE=%s\n' \
    "$KESTROW_WINE_IN_USE" "$WINEPREFIX" "$DISPLAY" \
    "$([ "$KESTROW_BED_PREFIX_KIND" = no-unix-drive ] && echo no || echo yes)" >"$folder/lane"
}

# The beds whose lanes are open in KESTROW_LANES, one name a line.
kestrow_lanes_open() {
  local lane bed
  for lane in "${KESTROW_LANES:-/nonexistent}"/*/lane; do
    [ -f "$lane" ] || continue
    bed=${lane%/lane}
    printf '%s\n' "${bed##*/}"
  done
}

# Enters the lane open for bed $1 in KESTROW_LANES: its Wine, prefix and display; and says whether
# its prefix has a drive to the Unix side, in KESTROW_LANE_UNIX_DRIVE (yes or no). Fails, saying
# why, where no such lane is open.
kestrow_enter_lane() {
  local bed=$1 key value wine=""
  if [ -z "${KESTROW_LANES:-}" ] || [ ! -d "$KESTROW_LANES" ]; then
    say "No test bed's lane is open: tools/test opens them."
    return 1
  fi
  if [ ! -f "$KESTROW_LANES/$bed/lane" ]; then
    say "Test bed ${bed:-(none)} has no lane open."
    return 1
  fi
  while IFS='=' read -r key value; do
    case "$key" in
      KESTROW_LANE_WINE) wine=$value ;;
      KESTROW_LANE_PREFIX) export WINEPREFIX=$value ;;
      KESTROW_LANE_DISPLAY) export DISPLAY=$value ;;
      KESTROW_LANE_UNIX_DRIVE) export KESTROW_LANE_UNIX_DRIVE=$value ;;
    esac
  done <"$KESTROW_LANES/$bed/lane"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  kestrow_use_wine "$wine"
}

# Finds the facts of bed $1, whose lane is entered, as its ctest fixture does (bed_facts.exe), for
# the programs of the test build that a script runs there outside ctest (the benchmarks): they read
# them as every test program does. Exports KESTROW_TEST_BED and KESTROW_BED_FACTS, a file on the
# lane's own C:.
kestrow_find_bed_facts() {
  export KESTROW_TEST_BED=$1 KESTROW_BED_FACTS='C:\kestrow-bed-facts.txt'
  if ! "$KESTROW_ROOT/tests/wine-test-runner" "$KESTROW_ROOT/build/x64/bin/bed_facts.exe" >/dev/null; then
    say "The facts of bed $1 could not be found."
    return 1
  fi
}
