# shellcheck shell=bash
# Wine 8, Debian 12's, installed on this machine: what is its own. Sourced by kestrow_use_wine 8.
#
# 64-bit programs run under its 64-bit loader. A 32-bit program runs as a 32-bit Linux process
# with a loader of its own, /usr/lib/wine/wine from wine32:i386, which the 64-bit loader starts
# for it: on the machine's 32-bit road (32bit-road.sh), so every program goes that way. A prefix
# made there gets its 32-bit half (syswow64, the x86 Common Controls assembly) from wineboot.

KESTROW_WINE_LOADER=/usr/lib/wine/wine64
KESTROW_WINESERVER_BINARY=/usr/lib/wine/wineserver
# Where its files are, seen from here.
# shellcheck disable=SC2034 # read by prefix.sh
KESTROW_WINE_FILES=""

# The road is found once, by the first script that uses this Wine; the scripts it starts inherit it.
[ -n "${KESTROW_32BIT_MISSING+found}" ] || kestrow_find_32bit_road

kestrow_wine() { kestrow_on_32bit_road "$KESTROW_WINE_LOADER" "$@"; }
kestrow_wineserver() { "$KESTROW_WINESERVER_BINARY" "$@"; }

# How its prefixes get their 32-bit half: by wineboot, on the road found.
kestrow_wine_32bit_kind() { printf '32-bit road %s' "$KESTROW_32BIT_ROAD"; }

# What its prefix needs beyond wineboot's: Wine's own fonts, Tahoma and Marlett among them, where
# every Wine looks. This Wine does not find them where fonts-wine puts them, and draws with DejaVu
# Sans and lettered caption buttons.
kestrow_wine_finish_prefix() {
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
}
