# Shared by tools/run, tools/test, tools/release, the release tests and bench/: installs what is
# missing, builds, runs programs under Wine on a virtual desktop in an X display of our own, and
# makes a release's files. Source it; do not run it.

KESTROW_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# The same paths serve both Wines: Debian 12's on this machine, Debian 13's inside its root.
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
  debootstrap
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

# The Wine that the functions below use, chosen by kestrow_use_wine: 8, Debian 12's, installed on
# this machine; or 10, Debian 13's, inside a Debian 13 root of our own (kestrow_open_debian13_root).
KESTROW_WINE_IN_USE=8
KESTROW_WINE_RUN=()
# Where the Wine in use has its files, seen from here: / for Wine 8, the root for Wine 10.
KESTROW_WINE_FILES=""
KESTROW_DEBIAN13_ROOT=$KESTROW_ROOT/build/debian13-root

kestrow_use_wine() {
  case "$1" in
    8) KESTROW_WINE_RUN=() KESTROW_WINE_FILES="" ;;
    10)
      # In the current directory, where the root has it: the build tree is at its own path there.
      KESTROW_WINE_RUN=(chroot "$KESTROW_DEBIAN13_ROOT" /bin/sh -c 'cd "$0" 2>/dev/null; exec "$@"' "$PWD")
      KESTROW_WINE_FILES=$KESTROW_DEBIAN13_ROOT
      ;;
    *) say "There is a Wine 8 and a Wine 10, not a Wine $1."; return 2 ;;
  esac
  KESTROW_WINE_IN_USE=$1
}

# The Wine in use, and its server. Programs in the root keep our environment; paths to hand them
# are absolute, and the build tree has the same path inside the root as here.
kestrow_wine() { "${KESTROW_WINE_RUN[@]}" "$WINE_BINARY" "$@"; }
kestrow_wineserver() { "${KESTROW_WINE_RUN[@]}" "$WINESERVER_BINARY" "$@"; }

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
KESTROW_PREFIX_RECIPE=4

# What a sound prefix's stamp says: the Wine that made it, and how.
kestrow_prefix_stamp() {
  printf '%s, prefix recipe %s\n' "$(kestrow_wine --version)" "$KESTROW_PREFIX_RECIPE"
}

# Makes the Wine prefix $WINEPREFIX from nothing with the Wine in use. Its stamp is written last,
# so a prefix whose making was cut short has none and is made again.
kestrow_make_prefix() {
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  kestrow_wineserver -p
  kestrow_wine wineboot -i >/dev/null 2>&1
  kestrow_wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  kestrow_wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1920x1080 /f \
    >/dev/null 2>&1
  # No debugger for a program that crashes, so that it ends at once with its exception's code:
  # an empty command starts none. Without the value Wine starts winedbg, whose dialog waits for
  # a click.
  local view
  for view in 64 32; do
    kestrow_wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d '' /f /reg:$view >/dev/null 2>&1
  done
  local windows=$WINEPREFIX/drive_c/windows i386=$KESTROW_WINE_FILES/usr/lib/i386-linux-gnu/wine
  # wineboot would fill syswow64 by running 32-bit programs, which cannot run here unemulated;
  # these are the files it would have put there.
  mkdir -p "$windows/syswow64"
  cp -a "$i386/i386-windows/." "$windows/syswow64/"
  # And the x86 Common Controls 6 assembly, which 32-bit programs whose manifest asks for it need
  # for an activation context at all: without one, they get neither those controls nor the DPI
  # awareness their manifest declares. It is the amd64 one, named and declared for x86.
  local amd64 x86
  amd64=$(cd "$windows/winsxs" && ls -d amd64_microsoft.windows.common-controls_6595b64144ccf1df_6.*)
  x86=x86_${amd64#amd64_}
  mkdir -p "$windows/winsxs/$x86"
  cp "$i386/i386-windows/comctl32.dll" "$windows/winsxs/$x86/"
  sed 's/processorArchitecture="amd64"/processorArchitecture="x86"/' \
    "$windows/winsxs/manifests/$amd64.manifest" >"$windows/winsxs/manifests/$x86.manifest"
  # Wine's own fonts, Tahoma and Marlett among them, where every Wine looks: Wine 8 here does not
  # find them where fonts-wine puts them, and draws with DejaVu Sans and lettered caption buttons.
  mkdir -p "$windows/Fonts"
  cp "$KESTROW_WINE_FILES"/usr/share/wine/fonts/*.ttf "$windows/Fonts/"
  kestrow_wineserver -k >/dev/null 2>&1 || true
  kestrow_wineserver -w
  kestrow_prefix_stamp >"$WINEPREFIX/kestrow-prefix-stamp"
}

# Puts back what a run may have left changed in a prefix: the system DPI and the folders that
# tests, stand-ins and the demo make. The display mode is put back by a fresh desktop.
kestrow_reset_prefix() {
  rm -rf "$(kestrow_drive_c KDX)" "$(kestrow_drive_c standin-reports)" "$(kestrow_drive_c damaged)" \
    "$(kestrow_drive_c soak)" "$(kestrow_drive_c manifests)"
  kestrow_wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f \
    >/dev/null 2>&1
}

# Opens the Wine prefix at $1 for the Wine in use, made once and then reused while its stamp
# names that Wine, with every program in one 1920x1080 virtual desktop on $DISPLAY, and keeps its
# server running until kestrow_cleanup.
kestrow_prepare_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and their installers would ask on screen.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # A server left behind by a run that was cut short would keep its desktop and display mode.
  kestrow_wineserver -k >/dev/null 2>&1 || true
  kestrow_wineserver -w 2>/dev/null || true
  if [ "$(cat "$WINEPREFIX/kestrow-prefix-stamp" 2>/dev/null)" != "$(kestrow_prefix_stamp)" ]; then
    say "Making the Wine $KESTROW_WINE_IN_USE prefix $WINEPREFIX"
    kestrow_make_prefix
  fi
  kestrow_wineserver -p
  KESTROW_SERVERS+=("$KESTROW_WINE_IN_USE $WINEPREFIX")
  kestrow_reset_prefix
  # Opened here, with no terminal or pipe of ours: the desktop process outlives every program,
  # and one that a program opened on demand would hold that program's output open.
  setsid "${KESTROW_WINE_RUN[@]}" "$WINE_BINARY" explorer.exe /desktop=Default,1920x1080 \
    </dev/null >/dev/null 2>&1 &
  # Its X window: named on Wine 8, unnamed and unmapped on Wine 10 until a program shows a window.
  local tries=0
  until xwininfo -root -children 2>/dev/null | grep -q ' 1920x1080+'; do
    tries=$((tries + 1))
    [ $tries -gt 150 ] && { say "the Wine $KESTROW_WINE_IN_USE desktop did not open at 1920x1080"; return 1; }
    sleep 0.2
  done
}

# The Windows path of a file in the prefix's C: drive, as a Unix path.
kestrow_drive_c() { printf '%s/drive_c/%s' "$WINEPREFIX" "$1"; }

# Runs a 32-bit Windows program ($1, a Unix path) in $WINEPREFIX with Wine's 32-bit loader, in
# place of the shell: directly where this machine executes 32-bit code, else under QEMU's
# user-mode emulation.
kestrow_exec_i686() {
  local program
  program="Z:$(realpath "$1" | tr / '\\')"
  if "$WINE32_BINARY" --version >/dev/null 2>&1; then
    exec "$WINE32_BINARY" "$program"
  fi
  # The QEMU that starts this Wine's loader fastest: Debian 13's QEMU 10 for Wine 8 (from the
  # Debian 13 root, where there is one; a static program that runs here too), Debian 12's QEMU 7.2
  # for Wine 10, whose loader QEMU 10 places where the exe's image belongs.
  local qemu=qemu-i386-static
  if [[ "$("$WINE_BINARY" --version)" == wine-8.* ]] && [ -x "$KESTROW_DEBIAN13_ROOT/usr/bin/qemu-i386" ] &&
    [ -f "$KESTROW_DEBIAN13_ROOT/kestrow-root-stamp" ]; then
    qemu=$KESTROW_DEBIAN13_ROOT/usr/bin/qemu-i386
  fi
  # The loader must not re-execute itself: that would go to the kernel, which refuses it.
  # -R: the emulated address space ends 128 MiB above 2 GiB; Windows gives such a program 2 GiB.
  # The emulated start-up grows with the space above 2 GiB, which Wine sets aside for itself:
  # with the whole 4 GiB, Kestrow took about 80 s to start its child here; with this, about 12.
  WINELOADERNOEXEC=1 exec "$qemu" -R 0x88000000 "$WINE32_BINARY" "$program"
}

# The Debian 13 root that Wine 10 runs in: made once from the Debian archive apt already uses,
# then kept while its stamp names this recipe. Raise the recipe when kestrow_make_debian13_root
# changes.
KESTROW_DEBIAN13_RECIPE=1
KESTROW_DEBIAN13_PACKAGES=(wine wine64 fonts-wine qemu-user)
kestrow_debian13_stamp() {
  printf 'Debian 13 (trixie) minbase, %s wine32:i386, root recipe %s\n' \
    "${KESTROW_DEBIAN13_PACKAGES[*]}" "$KESTROW_DEBIAN13_RECIPE"
}

# The Debian archive of this machine's apt sources, as apt itself reads them (one-line or deb822).
# apt names an archive's label once it has its lists: without them, it gets them first.
kestrow_debian_archive() {
  local tries
  for tries in 1 2; do
    apt-get indextargets --format '$(BASE_URI) $(LABEL)' 'Created-By: Packages' 2>/dev/null |
      awk '$2 == "Debian" && $1 ~ /\/dists\// { sub(/dists\/.*$/, "", $1); print $1; exit }' |
      grep . && return 0
    [ $tries -eq 2 ] || apt-get update -qq >/dev/null 2>&1 || true
  done
  return 0
}

# Only root can make, mount and enter the root.
kestrow_debian13_needs_root() {
  [ "$EUID" -eq 0 ] && return 0
  say "Wine 10 runs in a Debian 13 root, which only root can make, mount and enter: run this as root."
  return 1
}

# Mounts made in the root, in the order they were made; and whether this script (or a job of its
# own) has made or mounted the root, and kestrow_cleanup must leave nothing mounted there.
KESTROW_ROOT_MOUNTS=()
KESTROW_ROOT_USED=""

# Mounts $2 on the root's $3 (a path inside the root) with mount's options $1, private.
kestrow_root_mount() {
  local target=$KESTROW_DEBIAN13_ROOT$3
  mkdir -p "$target"
  # shellcheck disable=SC2086 # the options are words
  if ! mount $1 "$2" "$target"; then
    say "Cannot mount $2 on $target for the Debian 13 root."
    return 1
  fi
  KESTROW_ROOT_MOUNTS+=("$target")
  mount --make-private "$target"
}

# The folder of the X displays' sockets, which the first X server would make: made now, as X makes
# it, when the root is mounted before any display has started.
kestrow_x11_sockets_folder() {
  [ -d /tmp/.X11-unix ] || install -d -m 1777 /tmp/.X11-unix
}

# What the root's programs need: the kernel's file systems, the X displays' sockets, and the build
# tree at its own path. Mounted while the root is in use, and only then.
kestrow_mount_debian13_root() {
  kestrow_debian13_needs_root || return 1
  KESTROW_ROOT_USED=1
  kestrow_unmount_debian13_root # what a run that was killed may have left
  kestrow_root_mount '-t proc' proc /proc &&
    kestrow_root_mount '--bind' /sys /sys &&
    kestrow_root_mount '--bind' /dev /dev &&
    kestrow_root_mount '--bind' /dev/pts /dev/pts &&
    kestrow_root_mount '-t tmpfs' tmpfs /dev/shm &&
    kestrow_x11_sockets_folder &&
    kestrow_root_mount '--bind' /tmp/.X11-unix /tmp/.X11-unix &&
    kestrow_root_mount '--bind' "$KESTROW_ROOT" "$KESTROW_ROOT" ||
    { kestrow_unmount_debian13_root; return 1; }
}

# Unmounts, deepest and latest first, what this script mounted in the root, and whatever else is
# mounted there: a run that was killed, or a debootstrap cut short, may have left mounts behind.
kestrow_unmount_debian13_root() {
  local i target
  for ((i = ${#KESTROW_ROOT_MOUNTS[@]} - 1; i >= 0; i--)); do
    umount "${KESTROW_ROOT_MOUNTS[i]}" 2>/dev/null || umount -l "${KESTROW_ROOT_MOUNTS[i]}" 2>/dev/null || true
  done
  KESTROW_ROOT_MOUNTS=()
  while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true
  done < <(findmnt -rn -o TARGET | grep -F "$KESTROW_DEBIAN13_ROOT/" | sort -r)
  if findmnt -rn -o TARGET | grep -qF "$KESTROW_DEBIAN13_ROOT/"; then
    say "Something is still mounted in $KESTROW_DEBIAN13_ROOT:"
    findmnt -rn -o TARGET | grep -F "$KESTROW_DEBIAN13_ROOT/" >&2
    return 1
  fi
}

# Runs a command in the root, with a plain environment, for making it.
kestrow_in_debian13_root() {
  chroot "$KESTROW_DEBIAN13_ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive nice "$@"
}

# Makes the root from nothing: debootstrap from the archive apt uses, then Wine 10 and QEMU in it.
# The stamp is written last, so a root whose making was cut short is made again.
kestrow_make_debian13_root() {
  kestrow_debian13_needs_root || return 1
  local archive log=$KESTROW_ROOT/build/debian13-root.log
  archive=$(kestrow_debian_archive)
  if [ -z "$archive" ]; then
    say "This machine's apt sources name no Debian archive to make the Debian 13 root from."
    return 1
  fi
  command -v debootstrap >/dev/null || {
    say "debootstrap is missing, and it could not be installed."
    return 1
  }
  KESTROW_ROOT_USED=1
  # Nothing may be mounted in it when it goes: a bind mount of the build tree would go with it.
  kestrow_unmount_debian13_root || return 1
  rm -rf --one-file-system "$KESTROW_DEBIAN13_ROOT"
  mkdir -p "$KESTROW_DEBIAN13_ROOT"
  say "Making the Debian 13 root for Wine 10 in $KESTROW_DEBIAN13_ROOT (a few minutes; log: $log)"
  if ! nice debootstrap --variant=minbase --arch=amd64 trixie "$KESTROW_DEBIAN13_ROOT" \
    "$archive" >"$log" 2>&1; then
    say "debootstrap could not make the Debian 13 root from $archive; the end of $log:"
    tail -n 5 "$log" >&2
    return 1
  fi
  kestrow_mount_debian13_root || return 1
  local apt=(apt-get -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends)
  if ! { kestrow_in_debian13_root apt-get update -qq &&
    kestrow_in_debian13_root "${apt[@]}" install "${KESTROW_DEBIAN13_PACKAGES[@]}" &&
    kestrow_in_debian13_root dpkg --add-architecture i386 &&
    kestrow_in_debian13_root apt-get update -qq &&
    kestrow_in_debian13_root "${apt[@]}" install wine32:i386 &&
    kestrow_in_debian13_root apt-get clean; } >>"$log" 2>&1; then
    say "Wine 10 could not be installed in the Debian 13 root; the end of $log:"
    tail -n 5 "$log" >&2
    kestrow_unmount_debian13_root
    return 1
  fi
  kestrow_unmount_debian13_root
  kestrow_debian13_stamp >"$KESTROW_DEBIAN13_ROOT/kestrow-root-stamp"
}

# Makes the root if it has no sound stamp, and mounts what its programs need until
# kestrow_cleanup. Wine 10 is then at hand for kestrow_use_wine 10.
kestrow_open_debian13_root() {
  if [ "$(cat "$KESTROW_DEBIAN13_ROOT/kestrow-root-stamp" 2>/dev/null)" != "$(kestrow_debian13_stamp)" ]; then
    kestrow_make_debian13_root || return 1
  fi
  kestrow_mount_debian13_root || return 1
  # Wine 10's loader runs under this machine's QEMU 7.2 (see kestrow_exec_i686): a static program,
  # which runs in the root as a plain file.
  if [ -x /usr/bin/qemu-i386-static ]; then
    cp /usr/bin/qemu-i386-static "$KESTROW_DEBIAN13_ROOT/usr/local/bin/qemu-i386-static"
  fi
}

# Ends what this script started: each Wine server and its programs, the root's mounts, then the
# X displays.
kestrow_cleanup() {
  local server wine
  for server in "${KESTROW_SERVERS[@]}"; do
    wine=${server%% *}
    kestrow_use_wine "$wine"
    WINEPREFIX=${server#* } kestrow_wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=${server#* } kestrow_wineserver -w >/dev/null 2>&1 || true
  done
  KESTROW_SERVERS=()
  [ -z "$KESTROW_ROOT_USED" ] || kestrow_unmount_debian13_root || true
  local pid
  for pid in "${KESTROW_XVFB_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  KESTROW_XVFB_PIDS=()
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
