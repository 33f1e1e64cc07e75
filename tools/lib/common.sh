# shellcheck shell=bash
# The one file that the scripts source (tools/run, tools/test, tools/release, tests/wine-lane,
# the stage's scripts, the release tests and bench/); do not run it. It holds what every script
# needs: where the sources are (KESTROW_ROOT), say, the Debian packages, a run's start and end,
# and the choice of Wine. It sources the files that do one job each:
#   build.sh        building a preset, here or from a copy of the sources
#   display.sh      X displays of our own, and a prefix's virtual desktop on one
#   prefix.sh       each Wine's base prefix, and the prefixes opened from it
#   lanes.sh        the test beds' lanes: a display, a prefix and a server for each Wine bed
#   wine8.sh, wine10.sh   what is each Wine's own (sourced by kestrow_use_wine)
#   debian-root.sh  the Debian root that Wine 10 runs in
#   32bit-road.sh   how this machine runs 32-bit Linux programs
#   run-namespaces.sh   the mount and PID namespaces a run has to itself
# A release's files are made by release-files.sh, which only the release scripts source.

KESTROW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The arguments the script was started with, which a script sourcing this file without arguments
# shares with it: kestrow_begin_run starts the script again with them.
KESTROW_SCRIPT_ARGUMENTS=("$@")

say() { printf '%s\n' "$*" >&2; }

# The Debian packages, by what needs them. Building the exes and the test tree, the Windows test
# stage included (its install tests' packages need wixl and msitools; the runner reads GoogleTest's
# reports with nlohmann-json, whose headers MinGW's compilers use as they are):
KESTROW_BUILD_PACKAGES=(
  cmake make g++
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  googletest nlohmann-json3-dev
  wixl msitools
)
# Running Windows programs: the Wines, the Debian root's maker, X displays and screenshots.
KESTROW_WINE_PACKAGES=(
  wine wine64 fonts-wine
  wine32:i386
  xvfb x11-utils imagemagick
  debootstrap
)
# The checks that run on this machine: the fuzzer, and the release's signatures and package.
KESTROW_CHECK_PACKAGES=(
  clang libclang-rt-14-dev
  openssl softhsm2 libengine-pkcs11-openssl python3
)
# The benchmarks' load beside a run of the suite (bench/suite-times --loaded).
KESTROW_BENCH_PACKAGES=(stress-ng)
# Installed only where their command is missing: a machine may have a newer one than Debian 12's,
# from elsewhere, that the package must not replace (osslsigncode 2.9 beside Debian's 2.5).
KESTROW_CHECK_COMMANDS=(osslsigncode)

source "$KESTROW_ROOT/tools/lib/build.sh"
source "$KESTROW_ROOT/tools/lib/display.sh"
source "$KESTROW_ROOT/tools/lib/prefix.sh"
source "$KESTROW_ROOT/tools/lib/lanes.sh"
source "$KESTROW_ROOT/tools/lib/debian-root.sh"
source "$KESTROW_ROOT/tools/lib/32bit-road.sh"
source "$KESTROW_ROOT/tools/lib/run-namespaces.sh"

# Installs the Debian packages that this machine lacks, of the kinds named (build, wine, checks,
# bench; the first three when none is named).
kestrow_install_missing() {
  local kinds=("$@") kind packages=() commands=() missing=() package
  [ ${#kinds[@]} -gt 0 ] || kinds=(build wine checks)
  for kind in "${kinds[@]}"; do
    case "$kind" in
      build) packages+=("${KESTROW_BUILD_PACKAGES[@]}") ;;
      wine) packages+=("${KESTROW_WINE_PACKAGES[@]}") ;;
      checks)
        packages+=("${KESTROW_CHECK_PACKAGES[@]}")
        commands+=("${KESTROW_CHECK_COMMANDS[@]}")
        ;;
      bench) packages+=("${KESTROW_BENCH_PACKAGES[@]}") ;;
      *) say "kestrow_install_missing: no packages for $kind"; return 2 ;;
    esac
  done
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  for package in "${commands[@]}"; do
    command -v "$package" >/dev/null || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  # The 32-bit Wine comes from Debian's i386 packages.
  if [[ " ${missing[*]}" == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Starts what a script needs ended when it stops, however it stops. The script starts again,
# with its arguments, in namespaces of its own (run-namespaces.sh), so that nothing it mounts is
# seen outside them and nothing it starts outlives them, even when it is killed; what the script
# did before this call it does again there, so the installs, which may need sudo, come first. In
# there, every process started from here on carries this run's mark in its environment, Wine's and
# those in a namespace too, and kestrow_cleanup ends whatever still carries it, in order, when the
# script ends on its own, fails, or is interrupted.
kestrow_begin_run() {
  kestrow_entering_run_namespaces || kestrow_enter_run_namespaces "${KESTROW_SCRIPT_ARGUMENTS[@]}"
  KESTROW_RUN_MARK=$KESTROW_ENTERING_RUN
  unset KESTROW_ENTERING_RUN
  export KESTROW_RUN_MARK
  trap kestrow_cleanup EXIT
  kestrow_end_on_signals
  kestrow_make_run_tmp
}

# PID 1 of a namespace ends on no signal it has no handler for: these are its handlers, which a
# script may replace with its own. A closed terminal, or a reader of our output that has gone, ends
# the run as Ctrl+C does, cleanly.
kestrow_end_on_signals() {
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  trap 'exit 141' PIPE
}
# From the first moment the script runs there, so that a signal handed on before kestrow_begin_run
# is not lost.
! kestrow_entering_run_namespaces || kestrow_end_on_signals

# The Wine that the functions of prefix.sh and display.sh use: 8, Debian 12's, installed on this
# machine (wine8.sh); or 10, Debian unstable's, in the Debian root (wine10.sh). Each file defines
# kestrow_wine, kestrow_wineserver and what else is that Wine's own.
KESTROW_WINE_IN_USE=""
kestrow_use_wine() {
  case "$1" in
    8) source "$KESTROW_ROOT/tools/lib/wine8.sh" ;;
    10) source "$KESTROW_ROOT/tools/lib/wine10.sh" ;;
    *) say "There is a Wine 8 and a Wine 10, not a Wine $1."; return 2 ;;
  esac
  KESTROW_WINE_IN_USE=$1
}

# Ends what this script started: each Wine server and its programs; whatever else still carries
# this run's mark (stray programs, namespaces' processes); the root's mounts; then the X displays.
kestrow_cleanup() {
  kestrow_end_servers
  [ -z "${KESTROW_RUN_MARK:-}" ] || kestrow_end_marked
  kestrow_close_root || true
  kestrow_end_displays
}

# Ends every process that carries this run's mark, read with the shell's own builtins, so that
# the reading starts no process of its own that carries it.
kestrow_end_marked() {
  local environ pid entry marked=()
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    # Not this shell, nor the X displays, which go last and cleanly, leaving no lock behind.
    [[ " $$ ${KESTROW_XVFB_PIDS[*]} " != *" $pid "* ]] || continue
    while IFS= read -r -d '' entry; do
      if [ "$entry" = "KESTROW_RUN_MARK=$KESTROW_RUN_MARK" ]; then
        marked+=("$pid")
        break
      fi
    done 2>/dev/null <"$environ" || true # a process that has gone since
  done
  [ ${#marked[@]} -eq 0 ] || kill -9 "${marked[@]}" 2>/dev/null || true
}
