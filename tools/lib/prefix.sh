# shellcheck shell=bash
# Wine prefixes. Each Wine has one base prefix (build/prefixes/wine8, build/prefixes/wine10),
# made by wineboot and kept while its stamp says it is sound. Programs never run in it: each
# prefix that a script runs programs in (a lane's, tools/run's) is opened from the base afresh,
# every time, so it starts as wineboot made it. It shares with the base the files that Wine only
# reads, as hard links, and has a copy of its own of everything else. Sourced by common.sh.
#
# Two verbs: kestrow_make_base_prefix (unless it is sound) and kestrow_open_prefix (from the base,
# with its server and desktop). kestrow_prefix_from_base is the file work of the second.

KESTROW_PREFIXES=$KESTROW_ROOT/build/prefixes
# Raise this when kestrow_make_base_prefix changes, so that bases made the old way are made afresh.
KESTROW_PREFIX_RECIPE=7
# Wine servers that this script started, as "WINE PREFIX", for kestrow_cleanup to end.
KESTROW_SERVERS=()

# What Wine only reads, and a prefix shares with its base: the programs, libraries, drivers, fonts
# and tables of Wine's own that wineboot put into C:\windows and C:\Program Files. Wine maps them
# and opens them for reading; it rewrites them in place only when it updates an outdated prefix,
# which an opened prefix is told never to do (below). The registry (*.reg), the .ini files (which
# Wine rewrites in place), the users' folders and the rest are copies, and what a run makes (C:\KDX,
# the tests' folders, an install) is new in the prefix's own folders.
KESTROW_SHARED_FOLDERS=(./drive_c/windows ./drive_c/"Program Files" ./drive_c/"Program Files (x86)")
KESTROW_SHARED_NAMES=('*.dll' '*.exe' '*.drv' '*.sys' '*.ocx' '*.cpl' '*.acm' '*.ax' '*.ds'
  '*.tlb' '*.com' '*.nls' '*.msstyles' '*.manifest' '*.ttf' '*.ttc' '*.otf' '*.fon')

# The base prefix of the Wine in use.
kestrow_base_prefix() { printf '%s/wine%s' "$KESTROW_PREFIXES" "$KESTROW_WINE_IN_USE"; }

# What a sound base's stamp says: the Wine that made it, the time of the wine.inf it was made from
# (what wineboot compares to decide that a prefix is outdated), how, and how its 32-bit half was
# made (Wine 8's wineboot fills it by running 32-bit programs, on the road found).
kestrow_prefix_stamp() {
  printf '%s, wine.inf of %s, prefix recipe %s, %s\n' "$(kestrow_wine --version)" \
    "$(stat -c %Y "$KESTROW_WINE_FILES/usr/share/wine/wine.inf" 2>/dev/null)" \
    "$KESTROW_PREFIX_RECIPE" "$(kestrow_wine_32bit_kind)"
}

# Makes the base prefix of the Wine in use from nothing, unless its stamp says it is sound. The
# stamp is written last, so a base whose making was cut short has none and is made again.
kestrow_make_base_prefix() {
  local stamp view
  stamp=$(kestrow_prefix_stamp)
  # Its own, for this function and the programs it starts.
  local -x WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  WINEPREFIX=$(kestrow_base_prefix)
  [ "$(cat "$WINEPREFIX/kestrow-prefix-stamp" 2>/dev/null)" != "$stamp" ] || return 0
  say "Making the Wine $KESTROW_WINE_IN_USE base prefix $WINEPREFIX"
  kestrow_remove_former_prefixes
  [ ! -d "$WINEPREFIX" ] || kestrow_wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  kestrow_wineserver -p || return 1
  if ! kestrow_wine wineboot -i >/dev/null 2>&1; then
    say "wineboot could not make the Wine $KESTROW_WINE_IN_USE base prefix $WINEPREFIX"
    return 1
  fi
  # Every program in one virtual desktop (display.sh gives its size).
  kestrow_wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  # No debugger for a program that crashes, so that it ends at once with its exception's code:
  # an empty command starts none. Without the value Wine starts winedbg, whose dialog waits for a
  # click.
  for view in 64 32; do
    kestrow_wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
      /v Debugger /d '' /f /reg:$view >/dev/null 2>&1
  done
  # Wine's shell mirrors each shortcut it makes (an install's, say) into the menus of the machine
  # that runs Wine, through winemenubuilder.exe: an override with no load order never loads it.
  kestrow_wine reg add 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /d '' /f \
    >/dev/null 2>&1
  kestrow_wine_finish_prefix || return 1
  kestrow_wineserver -k >/dev/null 2>&1 || true
  kestrow_wineserver -w
  printf '%s\n' "$stamp" >"$WINEPREFIX/kestrow-prefix-stamp"
}

# Makes the prefix $2 afresh from the base prefix $1: hard links to the base's files that Wine
# only reads, and copies of everything else. It is told never to update itself (.update-timestamp
# says "disable"): wineboot would rewrite Wine's files through the links. Its base is made afresh
# whenever its Wine or that Wine's wine.inf changes, so the prefix is never outdated.
kestrow_prefix_from_base() {
  local base prefix folder name shared=() names=()
  base=$(realpath "$1")
  prefix=$(realpath -m "$2")
  for folder in "${KESTROW_SHARED_FOLDERS[@]}"; do
    shared+=(${shared[0]+-o} -path "$folder/*")
  done
  for name in "${KESTROW_SHARED_NAMES[@]}"; do
    names+=(${names[0]+-o} -iname "$name")
  done
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  cp -a --link "$base" "$prefix"
  (cd "$base" && find . -type f ! \( \( "${shared[@]}" \) \( "${names[@]}" \) \) -print0 |
    xargs -0 -r cp -a --remove-destination --parents -t "$prefix")
  rm -f "$prefix/.update-timestamp"
  printf 'disable\n' >"$prefix/.update-timestamp"
}

# Opens the prefix at $1 for the Wine in use, afresh from its base (made first unless it is
# sound), with every program in one virtual desktop on $DISPLAY, and keeps its server running
# until kestrow_cleanup. With --no-unix-drive, the drive that reaches the Unix side (Z:) is taken
# away once the desktop is open.
kestrow_open_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all
  # No Mono or Gecko: nothing here needs them, and their installers would ask on screen.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  # A server left behind by a run that was cut short would keep its files and desktop.
  if [ -d "$WINEPREFIX" ]; then
    kestrow_wineserver -k >/dev/null 2>&1 || true
    kestrow_wineserver -w 2>/dev/null || true
  fi
  # One script at a time makes a base or opens a prefix from it.
  local lock
  mkdir -p "$KESTROW_PREFIXES"
  exec {lock}>"$KESTROW_PREFIXES/wine$KESTROW_WINE_IN_USE.lock"
  flock "$lock"
  kestrow_make_base_prefix
  kestrow_prefix_from_base "$(kestrow_base_prefix)" "$WINEPREFIX"
  exec {lock}>&-
  kestrow_wineserver -p
  KESTROW_SERVERS+=("$KESTROW_WINE_IN_USE $WINEPREFIX")
  kestrow_open_desktop
  if [ "${2:-}" = --no-unix-drive ]; then
    rm -f "$WINEPREFIX/dosdevices/z:"
  fi
}

# Ends each Wine server that kestrow_open_prefix started, with its programs.
kestrow_end_servers() {
  local server
  for server in "${KESTROW_SERVERS[@]}"; do
    kestrow_use_wine "${server%% *}"
    WINEPREFIX=${server#* } kestrow_wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX=${server#* } kestrow_wineserver -w >/dev/null 2>&1 || true
  done
  KESTROW_SERVERS=()
}

# Takes away, once, the prefixes that earlier versions of the scripts kept in build/: a copy of
# the base for each lane, and tools/run's, the benchmarks' and tools/window-picture's own.
kestrow_remove_former_prefixes() {
  rm -rf "$KESTROW_ROOT"/build/x64/*-prefix "$KESTROW_ROOT/build/x64/lanes" \
    "$KESTROW_ROOT"/build/run-prefix* "$KESTROW_ROOT/build/bench-prefix" \
    "$KESTROW_ROOT/build/picture-prefix"
}

# The Windows path of a file in the prefix's C: drive, as a Unix path.
kestrow_drive_c() { printf '%s/drive_c/%s' "$WINEPREFIX" "$1"; }
