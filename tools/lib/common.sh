# Shared by tools/run, tools/test and bench/: installs what is missing, builds, and runs programs
# under Wine on a virtual desktop in an X display of our own. Source it; do not run it.

KESTROW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINE_BINARY=/usr/lib/wine/wine64
WINESERVER_BINARY=/usr/lib/wine/wineserver
KESTROW_PACKAGES=(
  cmake make g++
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 fonts-wine
  xvfb x11-utils imagemagick
  googletest
  wixl
)

say() { printf '%s\n' "$*" >&2; }

# Installs the Debian packages the project needs that this machine lacks.
kestrow_install_missing() {
  local missing=() package
  for package in "${KESTROW_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# Configures and builds one preset of CMakePresets.json.
kestrow_build() {
  local preset=$1
  (cd "$KESTROW_ROOT" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)")
}

KESTROW_STARTED_XVFB_PID=""
KESTROW_WINESERVER_STARTED=""

# Starts an Xvfb of our own on a free display number and exports DISPLAY.
kestrow_start_display() {
  local number=90
  while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
    number=$((number + 1))
  done
  Xvfb ":${number}" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
  KESTROW_STARTED_XVFB_PID=$!
  local tries=0
  until [ -e "/tmp/.X11-unix/X${number}" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "$KESTROW_STARTED_XVFB_PID" 2>/dev/null; then
      say "Xvfb did not start on :${number}"
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":${number}"
}

# Makes a new Wine prefix at $1 whose programs all share one 1920x1080 virtual desktop,
# and keeps its server running until kestrow_cleanup.
kestrow_prepare_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and their installers would ask on screen.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINESERVER_BINARY" -p
  KESTROW_WINESERVER_STARTED=1
  "$WINE_BINARY" wineboot -i >/dev/null 2>&1
  "$WINE_BINARY" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$WINE_BINARY" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1080 /f \
    >/dev/null 2>&1
  # A fresh server, so that the desktop opens with these settings.
  "$WINESERVER_BINARY" -k >/dev/null 2>&1 || true
  "$WINESERVER_BINARY" -w
  "$WINESERVER_BINARY" -p
  # Opened here, with no terminal or pipe of ours: the desktop process outlives every program,
  # and one that a program opened on demand would hold that program's output open.
  setsid "$WINE_BINARY" explorer.exe /desktop=Default,1920x1080 </dev/null >/dev/null 2>&1 &
  local tries=0
  until xwininfo -root -children 2>/dev/null | grep -q 'Wine desktop'; do
    tries=$((tries + 1))
    [ $tries -gt 150 ] && { say "the Wine desktop did not open"; return 1; }
    sleep 0.2
  done
}

# The Windows path of a file in the prefix's C: drive, as a Unix path.
kestrow_drive_c() { printf '%s/drive_c/%s' "$WINEPREFIX" "$1"; }

# Ends what this script started: the prefix's Wine server and programs, then the X display.
kestrow_cleanup() {
  if [ -n "$KESTROW_WINESERVER_STARTED" ]; then
    "$WINESERVER_BINARY" -k >/dev/null 2>&1 || true
    KESTROW_WINESERVER_STARTED=""
  fi
  if [ -n "$KESTROW_STARTED_XVFB_PID" ]; then
    kill "$KESTROW_STARTED_XVFB_PID" 2>/dev/null || true
    wait "$KESTROW_STARTED_XVFB_PID" 2>/dev/null || true
    KESTROW_STARTED_XVFB_PID=""
  fi
}

# Builds a preset a second time, later and elsewhere: from a copy of the sources in folder $2
# (made afresh). The release tests compare what the two builds made, byte for byte.
kestrow_build_elsewhere() {
  local preset=$1 copy=$2
  rm -rf "$copy"
  mkdir -p "$copy"
  tar -C "$KESTROW_ROOT" --exclude=./build --exclude=./dist --exclude=./.git -cf - . |
    tar -C "$copy" -xf -
  (cd "$copy" && cmake --preset "$preset" >/dev/null &&
    cmake --build --preset "$preset" -j "$(nproc)" >/dev/null)
}
