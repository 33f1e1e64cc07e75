# shellcheck shell=bash
# Wine 10, Debian unstable's, in the Debian root (debian-root.sh): what is its own. Sourced by
# kestrow_use_wine 10.
#
# It is built for Wine's WoW64 mode, as 64-bit Windows runs a 32-bit program: one 64-bit loader
# runs both kinds, a 32-bit exe inside a 64-bit process that switches the processor to 32-bit
# code. No QEMU can give it that, so on a machine that refuses 32-bit code it runs none; the
# machine's 32-bit road does not matter to it. Its loader and server are not on the root's PATH.
# wineboot makes the whole prefix, syswow64 and the x86 Common Controls assembly included.

KESTROW_WINE_LOADER=/usr/lib/x86_64-linux-gnu/wine/wine
KESTROW_WINESERVER_BINARY=/usr/lib/x86_64-linux-gnu/wine/wineserver
# Where its files are, seen from here.
# shellcheck disable=SC2034 # read by prefix.sh
KESTROW_WINE_FILES=$KESTROW_DEBIAN_ROOT

kestrow_wine() { kestrow_in_root "$KESTROW_WINE_LOADER" "$@"; }
kestrow_wineserver() { kestrow_in_root "$KESTROW_WINESERVER_BINARY" "$@"; }

# How its prefixes get their 32-bit half: wineboot copies the 32-bit DLLs, whatever the machine.
kestrow_wine_32bit_kind() { printf 'WoW64'; }

# Its prefix needs nothing beyond wineboot's.
kestrow_wine_finish_prefix() { :; }
