# shellcheck shell=bash
# How many cases this machine can hold at once, said to ctest in its own terms. A case costs
# PROCESSORS units, a unit a sixth of a core, and ctest runs at most as many units at once as the
# run's cores give (-j). An end-to-end case mostly waits for Kestrow's 10 s ticks, and keeps about
# a sixth of a core busy on the whole (less in a screen-watch case, more in a start-up case): it
# costs 1. A case of a bed whose exe starts slower than a native one does (the shipped exe under
# emulation) costs a unit for each second its start-up took when the bed's lanes opened, up to a
# core. A check that keeps a core busy (the fuzzer) costs a core. A bed's lane runs one case at a
# time, whatever its units: a case that changes the screen changes it for every program in its
# prefix. Sourced by tools/test.

KESTROW_UNITS_PER_CORE=6

# The cores this run may use: those it may be scheduled on (taskset, a cpuset), and no more than
# its control group's CPU quota allows.
kestrow_cores() {
  local cores quota period
  cores=$(nproc)
  if read -r quota period 2>/dev/null </sys/fs/cgroup/cpu.max && [ "$quota" != max ] &&
    [ "$(((quota + period - 1) / period))" -lt "$cores" ]; then
    cores=$(((quota + period - 1) / period))
  fi
  printf '%s' "$((cores > 0 ? cores : 1))"
}

# The units of the run's cores: what ctest may run at once.
kestrow_units() {
  printf '%s' "$(($(kestrow_cores) * KESTROW_UNITS_PER_CORE))"
}

# How many lanes to open for a bed, at the most: as many as the units could keep busy if every bed
# had its share, and no more than three.
kestrow_lanes_per_bed() {
  local beds
  beds=$(kestrow_wine_beds | wc -l) || return 1
  local lanes=$((($(kestrow_units) + beds - 1) / (beds > 0 ? beds : 1)))
  printf '%s' "$((lanes < 1 ? 1 : lanes > 3 ? 3 : lanes))"
}

# The units of a case of bed $1, from the start-up its lanes' facts measured (kestrow_open_lanes
# keeps what the runner said of them beside each lane): the slowest of them, a unit a second begun.
kestrow_bed_units() {
  local slowest
  slowest=$(cat "$KESTROW_LANES/$1"/*/facts.txt 2>/dev/null |
    sed -n 's/^startup-seconds=//p' | sort -g | tail -n 1)
  awk -v seconds="${slowest:-0}" -v most="$KESTROW_UNITS_PER_CORE" 'BEGIN {
    units = int(seconds); if (units < seconds) units++
    if (units < 1) units = 1; if (units > most) units = most
    print units }'
}

# Writes file $1, which the test tree's list of the Windows cases reads when ctest starts
# (tests/runner/windows-cases.cmake.in): the units of a case of each bed whose lanes are open.
kestrow_write_case_units() {
  local bed
  {
    echo "# Made by tools/test (tools/lib/capacity.sh): the units of a case of each bed."
    while read -r bed _; do
      printf 'set(KESTROW_CASE_UNITS_%s %s)\n' "$bed" "$(kestrow_bed_units "$bed")"
    done < <(kestrow_lanes_open | sort -u -k1,1)
  } >"$1"
}

# Says how many units the cases run at once, and what a case of each bed whose lanes are open
# costs.
kestrow_say_capacity() {
  local bed costs=""
  while read -r bed _; do
    costs+="${costs:+, }$bed $(kestrow_bed_units "$bed")"
  done < <(kestrow_lanes_open | sort -u -k1,1)
  say "The cases run $(kestrow_units) units at a time, $KESTROW_UNITS_PER_CORE for each of the" \
    "$(kestrow_cores) cores this run may use; a case costs, by its bed: $costs."
}
