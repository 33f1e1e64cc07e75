# shellcheck shell=bash
# How this machine runs 32-bit Linux programs, such as Wine 8's 32-bit loader: the one place
# where the two kinds of machine here differ. Sourced by common.sh.
#
# Some machines execute 32-bit code; others refuse a 32-bit ELF ("Exec format error"), and the
# kernel's version does not tell them apart, so kestrow_find_32bit_road finds out by trying:
#   native     the 32-bit loader runs as it is.
#   namespace  it runs in a private user and mount namespace whose own binfmt_misc (kernels since
#              6.7 give each user namespace one) hands every 32-bit ELF to QEMU, Debian's static
#              qemu-i386 from the Debian root. Nothing is registered with the machine's own
#              binfmt_misc, which stays as it was; the namespace goes with its last process.
#   none       neither: the cases that need 32-bit code skip, naming what is missing.
# KESTROW_32BIT_ROAD=namespace takes the namespace road where the native one is open too (inside
# the namespace, binfmt_misc comes before the kernel's own handling of 32-bit programs), and
# KESTROW_REFUSE_NAMESPACE=1 makes the namespace fail as an unshare that is refused would.
# WoW64, Wine 10's way, is another matter: it runs 32-bit code inside a 64-bit process, with the
# processor's 32-bit mode, which no emulator can give it, so only trying tells.
#
# Whether 32-bit programs run in a bed is not the scripts' to say: the bed's facts, found by the
# runner when its lane opens, say it, from trying (tests/support/facts.cpp); tools/run --shipped
# reads them before it starts the shipped exe. The road is what the scripts need to start Wine 8
# at all.

# Registers qemu-i386 for i386 ELF executables, byte for byte as binfmt_misc reads it (it
# undoes the \x escapes itself). F: the kernel opens QEMU once, now, so that it runs from wherever
# the programs are, the Debian root included.
kestrow_binfmt_rule() {
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  printf '%s' ':\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  printf ':%s:F' "$KESTROW_DEBIAN_ROOT/usr/bin/qemu-i386"
}

# Runs a command in a namespace of its own with QEMU registered there, as root of that namespace
# only (apt, for one, cannot run there). The emulated address space ends 128 MiB above 2 GiB,
# where Windows ends a 32-bit program's: the emulated start grows with the space above that.
kestrow_in_32bit_namespace() {
  if [ -n "${KESTROW_REFUSE_NAMESPACE:-}" ]; then
    say "unshare: unshare failed: Operation not permitted (KESTROW_REFUSE_NAMESPACE is set)"
    return 1
  fi
  # shellcheck disable=SC2016 # expanded by the namespace's shell
  KESTROW_BINFMT_RULE=$(kestrow_binfmt_rule) QEMU_RESERVED_VA=0x88000000 \
    unshare --user --map-root-user --mount --propagation private bash -c '
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
        printf "%s" "$KESTROW_BINFMT_RULE" >/proc/sys/fs/binfmt_misc/register || exit 126
      unset KESTROW_BINFMT_RULE
      export KESTROW_IN_32BIT_NAMESPACE=1
      exec "$@"' kestrow-32bit "$@"
}

# Finds the road and exports it as KESTROW_32BIT_ROAD, with KESTROW_32BIT_MISSING saying why
# there is none. The namespace road needs the Debian root's QEMU.
kestrow_find_32bit_road() {
  # The road asked for, kept from the first finding: the road found takes its variable's place.
  export KESTROW_32BIT_ROAD_ASKED=${KESTROW_32BIT_ROAD_ASKED-${KESTROW_32BIT_ROAD:-}}
  local wanted=$KESTROW_32BIT_ROAD_ASKED said
  case "$wanted" in
    "" | namespace) ;;
    *) say "KESTROW_32BIT_ROAD may be namespace, or unset; not $wanted"; return 2 ;;
  esac
  KESTROW_32BIT_MISSING=""
  if [ -z "$wanted" ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    KESTROW_32BIT_ROAD=native
  elif [ ! -x "$KESTROW_DEBIAN_ROOT/usr/bin/qemu-i386" ]; then
    KESTROW_32BIT_ROAD=none
    KESTROW_32BIT_MISSING="this machine does not execute 32-bit code, and the Debian root that has QEMU is not made"
  elif said=$(kestrow_in_32bit_namespace /usr/lib/wine/wine --version 2>&1); then
    KESTROW_32BIT_ROAD=namespace
  else
    KESTROW_32BIT_ROAD=none
    KESTROW_32BIT_MISSING="this machine does not execute 32-bit code, and a user namespace with a binfmt_misc of its own (Linux 6.7 or later) could not be made: $(printf '%s' "$said" | tail -n 1)"
  fi
  export KESTROW_32BIT_ROAD KESTROW_32BIT_MISSING
}

# Says which road this run takes.
kestrow_say_32bit_road() {
  case "$KESTROW_32BIT_ROAD" in
    native) say "32-bit programs run natively here." ;;
    namespace) say "32-bit programs run under QEMU here, in a user namespace with a binfmt_misc of its own." ;;
    none) say "32-bit programs cannot run here: $KESTROW_32BIT_MISSING." ;;
  esac
}

# Runs a command on the road found: in the namespace (unless it is in one already), or as it is.
kestrow_on_32bit_road() {
  if [ "${KESTROW_32BIT_ROAD:-native}" = namespace ] && [ -z "${KESTROW_IN_32BIT_NAMESPACE:-}" ]; then
    kestrow_in_32bit_namespace "$@"
  else
    "$@"
  fi
}
