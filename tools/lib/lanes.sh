# shellcheck shell=bash
# The lanes of the Wine test beds, which tests/beds.txt lists. A lane is where a bed's programs
# run: an X display, a Wine prefix opened afresh from its Wine's base prefix (prefix.sh) and that
# prefix's server; a bed has one lane or several, numbered from 1, and its cases are spread over
# them. A lanes folder (KESTROW_LANES) holds a folder for each lane open, <bed>/<number>, with its
# prefix (prefix/) and what a script needs to enter it (lane). tools/test opens the lanes of the
# beds its cases need in build/lanes/test; tools/run, the benchmarks and tools/window-picture open
# the one they run in, each in a lanes folder of its own. A script started in a lane (the Wine lane
# runner tests/wine-lane, the stage's checks, start-traced) finds it by its bed's name and, under
# ctest, the lane that ctest gave its case: kestrow_enter_lane. Sourced by common.sh.

KESTROW_BEDS_LIST=$KESTROW_ROOT/tests/beds.txt
# The one reader of the beds list (tools/beds_list.cpp), which the test tree's configure builds.
KESTROW_BEDS_TOOL=$KESTROW_ROOT/build/x64/host/beds_list
# Where a stage bed's lane has the test stage: on C:, in a folder whose name has a space.
KESTROW_STAGE_IN_LANE='C:\Kestrow tests'

# The beds, as the one reader reads them: "name win32 exe from prefix resource", a line each.
# Fails, saying why, where the list has a row it cannot read, or the reader is not built yet.
kestrow_beds() {
  if [ ! -x "$KESTROW_BEDS_TOOL" ]; then
    say "The beds list's reader, $KESTROW_BEDS_TOOL, is not built: build the test-x64 preset."
    return 1
  fi
  "$KESTROW_BEDS_TOOL" "$KESTROW_BEDS_LIST" rows
}

# Reads the row of bed $1: what runs its programs (KESTROW_BED_WIN32: wine8, wine10 or windows),
# where they run from (KESTROW_BED_FROM: build or stage) and how its prefix is made
# (KESTROW_BED_PREFIX_KIND). Fails, saying so, where the list has no such bed.
kestrow_read_bed() {
  local rows name win32 from prefix_kind
  rows=$(kestrow_beds) || return 1
  while read -r name win32 _ from prefix_kind _; do
    [ "$name" = "$1" ] || continue
    KESTROW_BED_WIN32=$win32
    KESTROW_BED_FROM=$from
    KESTROW_BED_PREFIX_KIND=$prefix_kind
    return 0
  done <<<"$rows"
  say "tests/beds.txt has no bed ${1:-(none)}."
  return 1
}

# The beds whose programs run under a Wine here, one name a line.
kestrow_wine_beds() {
  local rows
  rows=$(kestrow_beds) || return 1
  awk '$2 ~ /^wine/ { print $1 }' <<<"$rows"
}

# The bed of Wine $1 (8 or 10) whose end-to-end cases drive exe $2 (x64 or i686), from the build
# tree: the one a script that runs Kestrow itself runs in.
kestrow_bed_for() {
  [ -x "$KESTROW_BEDS_TOOL" ] || { kestrow_beds; return 1; }
  "$KESTROW_BEDS_TOOL" "$KESTROW_BEDS_LIST" bed "wine$1" "$2"
}

# Makes build/lanes/$1 the lanes folder of this script, empty, and exports it as KESTROW_LANES:
# the servers of the lanes an earlier run left open there are ended first.
kestrow_make_lanes_folder() {
  export KESTROW_LANES=$KESTROW_ROOT/build/lanes/$1
  local lane
  while read -r lane; do
    [ -n "$lane" ] || continue
    # shellcheck disable=SC2086 # a bed and a number
    (kestrow_enter_lane $lane 2>/dev/null && kestrow_wineserver -k >/dev/null 2>&1) || true
  done < <(kestrow_lanes_open)
  rm -rf "$KESTROW_LANES"
  mkdir -p "$KESTROW_LANES"
}

# Opens lane $3 (1 unless given) of Wine bed $1 in KESTROW_LANES: an X display of its own (or the
# display $2), its prefix from its Wine's base, and its server, until kestrow_cleanup; in a stage
# bed's lane, the test stage copied onto its C:.
kestrow_open_lane() {
  local bed=$1 number=${3:-1}
  local folder=$KESTROW_LANES/$bed/$number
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
  if [ "$KESTROW_BED_FROM" = stage ]; then
    # Linked, not copied: nothing in a lane writes into its stage.
    local stage=$KESTROW_ROOT/build/x64/test-stage
    cp -al "$stage" "$(kestrow_drive_c "${KESTROW_STAGE_IN_LANE#C:\\}")"
  fi
  # What tells the test programs that this prefix is a lane's, and whose: they change no other.
  printf 'bed=%s\r\n' "$bed" >"$WINEPREFIX/drive_c/kestrow-lane.txt"
  printf 'KESTROW_LANE_WINE=%s\nKESTROW_LANE_PREFIX=%s\nKESTROW_LANE_DISPLAY=%s\nKESTROW_LANE_UNIX_DRIVE=%s\nKESTROW_LANE_FROM=%s\n' \
    "$KESTROW_WINE_IN_USE" "$WINEPREFIX" "$DISPLAY" \
    "$([ "$KESTROW_BED_PREFIX_KIND" = no-unix-drive ] && echo no || echo yes)" \
    "$KESTROW_BED_FROM" >"$folder/lane"
}

# The lanes open in KESTROW_LANES, "bed number" a line.
kestrow_lanes_open() {
  local lane number bed
  for lane in "${KESTROW_LANES:-/nonexistent}"/*/*/lane; do
    [ -f "$lane" ] || continue
    number=${lane%/lane}
    bed=${number%/*}
    printf '%s %s\n' "${bed##*/}" "${number##*/}"
  done
}

# The lane of bed $1 that ctest gave the case this script runs for, as its resource (see
# tests/runner/windows-cases.cmake.in); 1 outside ctest.
kestrow_lane_given() {
  local group=${CTEST_RESOURCE_GROUP_0:-} given
  if [ -n "$group" ]; then
    given=CTEST_RESOURCE_GROUP_0_${group^^}
    given=${!given:-}
    given=${given#id:}
    printf '%s' "${given%%,*}"
  else
    printf '1'
  fi
}

# Enters lane $2 of bed $1 in KESTROW_LANES (the one ctest gave, where $2 is not given): its Wine,
# prefix and display; and says whether its prefix has a drive to the Unix side, in
# KESTROW_LANE_UNIX_DRIVE (yes or no), and where its programs run from, in KESTROW_LANE_FROM (build
# or stage). Fails, saying why, where no such lane is open.
kestrow_enter_lane() {
  local bed=$1 number=${2:-} key value wine=""
  [ -n "$number" ] || number=$(kestrow_lane_given)
  if [ -z "${KESTROW_LANES:-}" ] || [ ! -d "$KESTROW_LANES" ]; then
    say "No test bed's lane is open: tools/test opens them."
    return 1
  fi
  if [ ! -f "$KESTROW_LANES/$bed/$number/lane" ]; then
    say "Test bed ${bed:-(none)} has no lane ${number} open."
    return 1
  fi
  while IFS='=' read -r key value; do
    case "$key" in
      KESTROW_LANE_WINE) wine=$value ;;
      KESTROW_LANE_PREFIX) export WINEPREFIX=$value ;;
      KESTROW_LANE_DISPLAY) export DISPLAY=$value ;;
      KESTROW_LANE_UNIX_DRIVE) export KESTROW_LANE_UNIX_DRIVE=$value ;;
      KESTROW_LANE_FROM) export KESTROW_LANE_FROM=$value ;;
    esac
  done <"$KESTROW_LANES/$bed/$number/lane"
  export KESTROW_TEST_BED=$bed WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  kestrow_use_wine "$wine"
}

# Starts the runner (test_runner.exe) in the lane entered, with arguments $@: the build's, through
# the drive to the Unix side, or the stage's on C:, from Wine's cmd.exe, as Windows starts it.
kestrow_lane_runner() {
  if [ "$KESTROW_LANE_FROM" = stage ]; then
    kestrow_wine cmd /c "$KESTROW_STAGE_IN_LANE\\run-tests.cmd" "$@"
  else
    kestrow_wine "$KESTROW_ROOT/build/x64/bin/test_runner.exe" "$@"
  fi
}

# Finds the facts of the bed of the lane entered, as every case there reads them: the runner runs
# bed_facts.exe, which measures the exe under test's start. Prints what the runner said of them;
# fails, saying why, where they could not be found.
kestrow_find_bed_facts() {
  local said
  if ! said=$("$KESTROW_ROOT/tests/wine-lane" --lane "$KESTROW_TEST_BED" "$(kestrow_lane_in_use)" \
    --runner --facts); then
    printf '%s\n' "$said" >&2
    say "The facts of bed $KESTROW_TEST_BED could not be found in its lane $(kestrow_lane_in_use)."
    return 1
  fi
  printf '%s\n' "$said"
}

# The number of the lane entered.
kestrow_lane_in_use() {
  local number=${WINEPREFIX%/prefix}
  printf '%s' "${number##*/}"
}

# The lanes that the cases ctest would run with arguments $@ (its own, such as --preset test-x64
# -R Startup) need: "bed:count" for each bed, as many lanes as it has chosen cases, up to
# KESTROW_LANES_PER_BED (3 where it is not set; tools/test sets it from the machine's cores,
# capacity.sh). ctest reads the cases the runner listed in the lane open (see
# tests/runner/windows-cases.cmake.in), and says what each needs as its resources.
kestrow_lanes_for() {
  local rows
  rows=$(kestrow_beds) || return 1
  (cd "$KESTROW_ROOT" && ctest --show-only=json-v1 "$@") | python3 -c '
import json, sys
resources = {}
for test in json.load(sys.stdin).get("tests", []):
    for property in test.get("properties", []):
        if property.get("name") == "RESOURCE_GROUPS":
            for group in property["value"]:
                for requirement in group["requirements"]:
                    kind = requirement[".type"]
                    resources[kind] = resources.get(kind, 0) + 1
beds = {resource: name for name, *_, resource in (row.split() for row in sys.argv[1].splitlines())}
for resource, count in resources.items():
    print("%s:%d" % (beds[resource], min(count, int(sys.argv[2]))))
' "$rows" "${KESTROW_LANES_PER_BED:-3}"
}

# Opens the lanes "bed:count" ($@) that are not open yet, lanes 1 to count of each bed, side by
# side, KESTROW_LANES_OPENING at a time (6 where it is not set: each starts Wine's services and a
# desktop, which a machine starts only so fast), and finds each one's facts, keeping what the
# runner said of them beside the lane (facts.txt); fails, saying which, where one could not be
# opened.
kestrow_open_lanes() {
  local wanted bed count number running=() names=() failed=0 i
  # The lanes in turn: the first of each bed, then the second of each, so that each bed has one
  # early.
  local lanes=() most=0
  for wanted in "$@"; do
    count=${wanted##*:}
    [ "$count" -le "$most" ] || most=$count
  done
  for ((number = 1; number <= most; number++)); do
    for wanted in "$@"; do
      bed=${wanted%%:*}
      count=${wanted##*:}
      [ "$number" -gt "$count" ] || [ -f "$KESTROW_LANES/$bed/$number/lane" ] ||
        lanes+=("$bed $number")
    done
  done
  for wanted in "${lanes[@]}"; do
    read -r bed number <<<"$wanted"
    (kestrow_open_lane "$bed" "" "$number" >/dev/null &&
      kestrow_enter_lane "$bed" "$number" &&
      kestrow_find_bed_facts >"$KESTROW_LANES/$bed/$number/facts.txt") &
    running+=("$!")
    names+=("$wanted")
    # At most so many at once: the oldest is waited for first.
    if [ ${#running[@]} -ge "${KESTROW_LANES_OPENING:-6}" ]; then
      wait "${running[0]}" || { say "Lane ${names[0]} could not be opened."; failed=1; }
      running=("${running[@]:1}")
      names=("${names[@]:1}")
    fi
  done
  for ((i = 0; i < ${#running[@]}; i++)); do
    wait "${running[i]}" || { say "Lane ${names[i]} could not be opened."; failed=1; }
  done
  return $failed
}

# Writes the lanes open to file $1, as the resources that ctest shares out among the cases: a
# resource for each bed, whose slots are its lanes, one case at a time in each.
kestrow_write_lane_resources() {
  local rows lanes
  rows=$(kestrow_beds) || return 1
  lanes=$(kestrow_lanes_open)
  # shellcheck disable=SC2016 # python's own
  python3 -c '
import json, sys
resources = {row.split()[0]: row.split()[-1] for row in sys.argv[1].splitlines()}
local = {}
for line in sys.argv[2].splitlines():
    bed, number = line.split()
    local.setdefault(resources[bed], []).append({"id": number, "slots": 1})
print(json.dumps({"version": {"major": 1, "minor": 0}, "local": [local]}, indent=1))
' "$rows" "$lanes" >"$1"
}
