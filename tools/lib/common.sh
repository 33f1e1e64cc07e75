# Shared by tools/run, tools/test, tools/release, the release tests and bench/: installs what is
# missing, builds, runs programs under Wine on a virtual desktop in an X display of our own, and
# makes a release's files. Source it; do not run it.

KESTROW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
KESTROW_PACKAGES=(
  cmake make g++
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 fonts-wine
  wine32:i386
  xvfb x11-utils imagemagick
  googletest
  clang libclang-rt-14-dev
  wixl msitools
  debootstrap
  openssl softhsm2 libengine-pkcs11-openssl python3
)
# Packages installed only where their command is missing: a machine may have a newer one than
# Debian 12's, from elsewhere, that the package must not replace (osslsigncode 2.9 beside
# Debian's 2.5).
KESTROW_COMMAND_PACKAGES=(osslsigncode)

say() { printf '%s\n' "$*" >&2; }

source "$KESTROW_ROOT/tools/lib/debian-root.sh"
source "$KESTROW_ROOT/tools/lib/32bit-road.sh"

# Installs the Debian packages the project needs that this machine lacks.
kestrow_install_missing() {
  local missing=() package
  for package in "${KESTROW_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  for package in "${KESTROW_COMMAND_PACKAGES[@]}"; do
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

# Configures and builds one preset of CMakePresets.json, of these sources or of a copy at $2.
kestrow_build() {
  local preset=$1 root=${2:-$KESTROW_ROOT}
  (cd "$root" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)")
}

# Starts what a script needs ended when it stops, however it stops: every process started from
# here on carries this run's mark in its environment, Wine's and those in a namespace too, and
# kestrow_cleanup ends whatever still carries it.
kestrow_begin_run() {
  KESTROW_RUN_MARK=$$.$RANDOM.$SECONDS
  export KESTROW_RUN_MARK
  trap kestrow_cleanup EXIT
  # A closed terminal, or a reader of our output that has gone: ended as by Ctrl+C, cleanly.
  trap 'exit 129' HUP
  trap 'exit 141' PIPE
}

# The Wine that the functions below use, chosen by kestrow_use_wine: 8, Debian 12's, installed on
# this machine (wine8.sh); or 10, Debian unstable's, in the Debian root (wine10.sh). Each file
# defines kestrow_wine, kestrow_wineserver and what else is that Wine's own.
KESTROW_WINE_IN_USE=""
kestrow_use_wine() {
  case "$1" in
    8 | 10) source "$KESTROW_ROOT/tools/lib/wine$1.sh" ;;
    *) say "There is a Wine 8 and a Wine 10, not a Wine $1."; return 2 ;;
  esac
  KESTROW_WINE_IN_USE=$1
}

KESTROW_XVFB_PIDS=()
# Wine servers that this script started, as "WINE PREFIX", for kestrow_cleanup to end.
KESTROW_SERVERS=()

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

# Raise this when kestrow_make_prefix changes, so that prefixes made the old way are made afresh.
KESTROW_PREFIX_RECIPE=6

# What a sound prefix's stamp says: the Wine that made it, how, and on which road to 32-bit code
# (wineboot fills the prefix's 32-bit half by running 32-bit programs).
kestrow_prefix_stamp() {
  printf '%s, prefix recipe %s, 32-bit road %s\n' "$(kestrow_wine --version)" \
    "$KESTROW_PREFIX_RECIPE" "${KESTROW_32BIT_ROAD:-native}"
}

# Makes the Wine prefix $WINEPREFIX from nothing with the Wine in use. Its stamp is written last,
# so a prefix whose making was cut short has none and is made again.
kestrow_make_prefix() {
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  kestrow_wineserver -p
  kestrow_wine wineboot -i >/dev/null 2>&1
  kestrow_wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  # No debugger for a program that crashes, so that it ends at once with its exception's code:
  # an empty command starts none. Without the value Wine starts winedbg, whose dialog waits for
  # a click.
  local view
  for view in 64 32; do
    kestrow_wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d '' /f /reg:$view >/dev/null 2>&1
  done
  # Wine's shell mirrors each shortcut it makes (an install's, say) into the menus of the machine
  # that runs Wine, through winemenubuilder.exe: an override with no load order never loads it.
  kestrow_wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d '' /f \
    >/dev/null 2>&1
  kestrow_wine_finish_prefix
  kestrow_wineserver -k >/dev/null 2>&1 || true
  kestrow_wineserver -w
  kestrow_prefix_stamp >"$WINEPREFIX/kestrow-prefix-stamp"
}

# Makes the prefix $WINEPREFIX with the Wine in use, unless its stamp says it is sound already.
kestrow_make_prefix_unless_sound() {
  [ "$(cat "$WINEPREFIX/kestrow-prefix-stamp" 2>/dev/null)" != "$(kestrow_prefix_stamp)" ] || return 0
  say "Making the Wine $KESTROW_WINE_IN_USE prefix $WINEPREFIX"
  kestrow_make_prefix
}

# Puts back what a run may have left changed in a prefix: the system DPI and the folders that
# tests, stand-ins and the demo make. The display mode is put back by a fresh desktop.
kestrow_reset_prefix() {
  rm -rf "$(kestrow_drive_c KDX)" "$(kestrow_drive_c KDX.kept-by-kestrow-tests)" \
    "$(kestrow_drive_c kestrow-tests)"
  kestrow_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f \
    >/dev/null 2>&1
}

# The size of the virtual desktop the prefixes open: 1920x1080 unless KESTROW_WINE_DESKTOP names
# another that Wine lists, such as 1600x900.
kestrow_desktop_size() {
  printf '%s' "${KESTROW_WINE_DESKTOP:-1920x1080}"
}

# Opens the Wine prefix at $1 for the Wine in use, made once and then reused while its stamp
# names that Wine, with every program in one virtual desktop on $DISPLAY, and keeps its server
# running until kestrow_cleanup. A prefix with no drive for the Unix side (--no-unix-drive) has
# it taken away once it is open.
kestrow_prepare_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and their installers would ask on screen.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # A server left behind by a run that was cut short would keep its desktop and display mode.
  kestrow_wineserver -k >/dev/null 2>&1 || true
  kestrow_wineserver -w 2>/dev/null || true
  kestrow_make_prefix_unless_sound
  # As wineboot made it, Z: included, until it is open.
  [ -L "$WINEPREFIX/dosdevices/z:" ] || ln -s / "$WINEPREFIX/dosdevices/z:"
  kestrow_open_prefix
  if [ "${2:-}" = --no-unix-drive ]; then
    rm -f "$WINEPREFIX/dosdevices/z:"
  fi
}

# Opens the prefix $WINEPREFIX, made already: its server, then its desktop, which every program
# shares, of the size asked for. Wine closes a virtual desktop a few seconds after its last program
# has gone, and a program started after that runs on the X screen itself: a program of the test
# build's keeps it open (tests/remote/desktop_keeper.cpp).
kestrow_open_prefix() {
  local size keeper=$KESTROW_ROOT/build/x64/bin/desktop_keeper.exe
  size=$(kestrow_desktop_size)
  kestrow_wineserver -p
  KESTROW_SERVERS+=("$KESTROW_WINE_IN_USE $WINEPREFIX")
  kestrow_reset_prefix
  kestrow_wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$size" /f \
    >/dev/null 2>&1
  # The programs above opened a desktop of the size the prefix had named, which the keeper would
  # keep: it goes with its server, and the desktop is opened afresh, the keeper its first program.
  kestrow_wineserver -k >/dev/null 2>&1 || true
  kestrow_wineserver -w
  kestrow_wineserver -p
  # With no terminal or pipe of ours, which it would hold open for as long as it runs.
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

# Makes the prefix $2 a copy of the prefix $1 (made and closed), unless it is one already.
kestrow_copy_prefix() {
  local from=$1 to=$2
  if [ "$(cat "$to/kestrow-prefix-stamp" 2>/dev/null)" != "$(cat "$from/kestrow-prefix-stamp")" ]; then
    rm -rf "$to"
    cp -a "$from" "$to"
  fi
}

# Enters the lane that tools/test opened for test bed $1 (in the lanes folder KESTROW_LANES): its
# Wine, prefix and display; and says whether its prefix has a drive to the Unix side, in
# KESTROW_LANE_UNIX_DRIVE (yes or no). Fails, saying why, where no such lane is open.
kestrow_enter_lane() {
  local bed=$1 key value wine=""
  if [ -z "${KESTROW_LANES:-}" ] || [ ! -d "$KESTROW_LANES" ]; then
    say "No test bed's lane is open: tools/test opens them."
    return 1
  fi
  if [ ! -f "$KESTROW_LANES/$bed" ]; then
    say "Test bed ${bed:-(none)} has no lane open."
    return 1
  fi
  while IFS='=' read -r key value; do
    case "$key" in
      KESTROW_LANE_WINE) wine=$value ;;
      KESTROW_LANE_PREFIX) export WINEPREFIX=$value ;;
      KESTROW_LANE_DISPLAY) export DISPLAY=$value ;;
      KESTROW_LANE_UNIX_DRIVE) KESTROW_LANE_UNIX_DRIVE=$value ;;
    esac
  done <"$KESTROW_LANES/$bed"
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  kestrow_use_wine "$wine"
}

# Why the Wine in use cannot run 32-bit programs in $WINEPREFIX, if it cannot: found by trying,
# with the 32-bit cmd.exe that wineboot put there, which ends with the code it is given.
kestrow_probe_32bit() {
  local missing code=0
  missing=$(kestrow_wine_32bit_missing)
  if [ -n "$missing" ]; then
    printf '%s' "$missing"
    return 0
  fi
  timeout 120 bash -c 'source "$0" && kestrow_use_wine "$1" && kestrow_wine "C:\\windows\\syswow64\\cmd.exe" /c exit 7' \
    "$KESTROW_ROOT/tools/lib/common.sh" "$KESTROW_WINE_IN_USE" </dev/null >/dev/null 2>&1 || code=$?
  [ $code -eq 7 ] ||
    printf 'Wine %s cannot run a 32-bit program on this machine: C:\\windows\\syswow64\\cmd.exe /c exit 7 ended with %s' \
      "$KESTROW_WINE_IN_USE" "$code"
}

# The Windows path of a file in the prefix's C: drive, as a Unix path.
kestrow_drive_c() { printf '%s/drive_c/%s' "$WINEPREFIX" "$1"; }

# Ends what this script started: each Wine server and its programs; whatever else still carries
# this run's mark (stray programs, namespaces' processes); the root's mounts; then the X displays.
kestrow_cleanup() {
  local server
  for server in "${KESTROW_SERVERS[@]}"; do
    kestrow_use_wine "${server%% *}"
    WINEPREFIX=${server#* } kestrow_wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=${server#* } kestrow_wineserver -w >/dev/null 2>&1 || true
  done
  KESTROW_SERVERS=()
  [ -z "${KESTROW_RUN_MARK:-}" ] || kestrow_end_marked
  [ -z "$KESTROW_ROOT_USED" ] || kestrow_unmount_root || true
  local pid
  for pid in "${KESTROW_XVFB_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  KESTROW_XVFB_PIDS=()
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

# Builds a preset a second time, later and elsewhere: from a copy of the sources in folder $2
# (made afresh). The release tests compare what the two builds made, byte for byte.
kestrow_build_elsewhere() {
  local preset=$1 copy=$2
  rm -rf "$copy"
  mkdir -p "$copy"
  tar -C "$KESTROW_ROOT" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
    tar -C "$copy" -xf -
  kestrow_build "$preset" "$copy" >/dev/null
}

# Makes a release's Kestrow.exe and Kestrow-<version>.msi in folder $1 from the exe built at $2,
# version $3: the exe is signed first, the package built around the signed exe, then signed. The
# arguments after $3 choose the key, as tools/lib/sign takes them; with none, nothing is signed.
kestrow_make_release_files() {
  local folder=$1 exe=$2 version=$3
  shift 3
  local package="$folder/Kestrow-$version.msi"
  cp "$exe" "$folder/Kestrow.exe"
  [ $# -eq 0 ] || "$KESTROW_ROOT/tools/lib/sign" "$@" "$folder/Kestrow.exe"
  cmake -DVERSION="$version" -DEXE="$folder/Kestrow.exe" -DOUTPUT="$package" \
    -P "$KESTROW_ROOT/packaging/msi.cmake"
  [ $# -eq 0 ] || "$KESTROW_ROOT/tools/lib/sign" "$@" "$package"
}

# Makes Kestrow-<version>.zip in folder $1, version $2, around the Kestrow.exe already there: one
# folder, named like the package, with the exe, the administrator's guide (DEPLOY.txt, made from
# docs/deploy.md as the package makes it), the licence and the notices. Its entries carry the
# commit's time, so that the zip depends only on the commit and the exe.
kestrow_make_release_zip() {
  local folder version=$2
  folder=$(realpath "$1")
  local name="Kestrow-$version" stage committed
  stage=$(mktemp -d)
  mkdir "$stage/$name"
  cp "$folder/Kestrow.exe" "$stage/$name/"
  cmake -DSOURCE="$KESTROW_ROOT/docs/deploy.md" -DOUTPUT="$stage/$name/DEPLOY.txt" \
    -P "$KESTROW_ROOT/packaging/text-guide.cmake"
  cp "$KESTROW_ROOT/LICENSE" "$stage/$name/LICENSE.txt"
  cp "$KESTROW_ROOT/THIRD-PARTY-NOTICES" "$stage/$name/THIRD-PARTY-NOTICES.txt"
  committed=$(TZ=UTC git -C "$KESTROW_ROOT" log -1 --format=%cd \
    --date=format-local:'%Y-%m-%d %H:%M:%S UTC')
  rm -f "$folder/$name.zip"
  (cd "$stage" && cmake -E tar cf "$folder/$name.zip" --format=zip \
    "--mtime=$committed" "$name/Kestrow.exe" "$name/DEPLOY.txt" "$name/LICENSE.txt" \
    "$name/THIRD-PARTY-NOTICES.txt")
  rm -rf "$stage"
}
