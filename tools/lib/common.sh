# Shared by tools/run, tools/test, tools/release, the release tests and bench/: installs what is
# missing, builds, runs programs under Wine on a virtual desktop in an X display of our own, and
# makes a release's files. Source it; do not run it.

KESTROW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
WINE_BINARY=/usr/lib/wine/wine64
# Wine's 32-bit loader, for the shipped exe; see kestrow_exec_i686.
WINE32_BINARY=/usr/lib/wine/wine
WINESERVER_BINARY=/usr/lib/wine/wineserver
KESTROW_PACKAGES=(
  cmake make g++
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  wine wine64 fonts-wine
  wine32:i386 qemu-user-static
  xvfb x11-utils imagemagick
  googletest
  clang libclang-rt-14-dev
  wixl msitools
  openssl softhsm2 libengine-pkcs11-openssl python3
)
# Packages installed only where their command is missing: a machine may have a newer one than
# Debian 12's, from elsewhere, that the package must not replace (osslsigncode 2.9 beside
# Debian's 2.5).
KESTROW_COMMAND_PACKAGES=(osslsigncode)

say() { printf '%s\n' "$*" >&2; }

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

# Raise this when kestrow_make_prefix changes, so that prefixes made the old way are made afresh.
KESTROW_PREFIX_RECIPE=3

# What a sound prefix's stamp says: the Wine that made it, and how.
kestrow_prefix_stamp() {
  printf '%s, prefix recipe %s\n' "$("$WINE_BINARY" --version)" "$KESTROW_PREFIX_RECIPE"
}

# Makes the Wine prefix $WINEPREFIX from nothing. Its stamp is written last, so a prefix whose
# making was cut short has none and is made again.
kestrow_make_prefix() {
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINESERVER_BINARY" -p
  "$WINE_BINARY" wineboot -i >/dev/null 2>&1
  "$WINE_BINARY" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  "$WINE_BINARY" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1080 /f \
    >/dev/null 2>&1
  # No debugger for a program that crashes, so that it ends at once with its exception's code:
  # an empty command starts none. Without the value Wine starts winedbg, whose dialog waits for
  # a click.
  local view
  for view in 64 32; do
    "$WINE_BINARY" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d '' /f /reg:$view >/dev/null 2>&1
  done
  # wineboot would fill syswow64 by running 32-bit programs, which cannot run here unemulated;
  # these are the files it would have put there.
  mkdir -p "$WINEPREFIX/drive_c/windows/syswow64"
  cp -a /usr/lib/i386-linux-gnu/wine/i386-windows/. "$WINEPREFIX/drive_c/windows/syswow64/"
  "$WINESERVER_BINARY" -k >/dev/null 2>&1 || true
  "$WINESERVER_BINARY" -w
  kestrow_prefix_stamp >"$WINEPREFIX/kestrow-prefix-stamp"
}

# Puts back what a run may have left changed in a prefix: the system DPI and the folders that
# tests, stand-ins and the demo make. The display mode is put back by a fresh desktop.
kestrow_reset_prefix() {
  rm -rf "$(kestrow_drive_c KDX)" "$(kestrow_drive_c standin-reports)" "$(kestrow_drive_c damaged)" \
    "$(kestrow_drive_c soak)"
  "$WINE_BINARY" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f \
    >/dev/null 2>&1
}

# Opens the Wine prefix at $1, made once and then reused while its stamp names this Wine, with
# every program in one 1920x1080 virtual desktop, and keeps its server running until
# kestrow_cleanup.
kestrow_prepare_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and their installers would ask on screen.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # A server left behind by a run that was cut short would keep its desktop and display mode.
  "$WINESERVER_BINARY" -k >/dev/null 2>&1 || true
  "$WINESERVER_BINARY" -w 2>/dev/null || true
  if [ "$(cat "$WINEPREFIX/kestrow-prefix-stamp" 2>/dev/null)" != "$(kestrow_prefix_stamp)" ]; then
    say "Making the Wine prefix $WINEPREFIX"
    kestrow_make_prefix
  fi
  "$WINESERVER_BINARY" -p
  KESTROW_WINESERVER_STARTED=1
  kestrow_reset_prefix
  # Opened here, with no terminal or pipe of ours: the desktop process outlives every program,
  # and one that a program opened on demand would hold that program's output open.
  setsid "$WINE_BINARY" explorer.exe /desktop=Default,1920x1080 </dev/null >/dev/null 2>&1 &
  local tries=0
  until xwininfo -root -children 2>/dev/null | grep -q 'Wine desktop".* 1920x1080+'; do
    tries=$((tries + 1))
    [ $tries -gt 150 ] && { say "the Wine desktop did not open at 1920x1080"; return 1; }
    sleep 0.2
  done
}

# The Windows path of a file in the prefix's C: drive, as a Unix path.
kestrow_drive_c() { printf '%s/drive_c/%s' "$WINEPREFIX" "$1"; }

# Runs a 32-bit Windows program ($1, a Unix path) in $WINEPREFIX with Wine's 32-bit loader, in
# place of the shell: directly where this machine executes 32-bit code, else, slowly, under QEMU's
# user-mode emulation.
kestrow_exec_i686() {
  local program
  program="Z:$(realpath "$1" | tr / '\\')"
  if "$WINE32_BINARY" --version >/dev/null 2>&1; then
    exec "$WINE32_BINARY" "$program"
  fi
  # The loader must not re-execute itself: that would go to the kernel, which refuses it.
  # -R: the emulated address space ends 128 MiB above 2 GiB; Windows gives such a program 2 GiB.
  # The emulated start-up grows with the space above 2 GiB, which Wine sets aside for itself:
  # with the whole 4 GiB, Kestrow took about 80 s to start its child here; with this, about 12.
  WINELOADERNOEXEC=1 exec qemu-i386-static -R 0x88000000 "$WINE32_BINARY" "$program"
}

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
