# shellcheck shell=bash
# The Debian root that the second Wine runs in: made once in build/ from the Debian archive that
# this machine's apt already uses, mounted while a script uses it, in the script's own namespaces
# only (run-namespaces.sh), entered with chroot. Sourced by common.sh; only root can make, mount
# and enter it.
#
# It is Debian's unstable suite (sid), because that is the only Debian suite whose Wine is built
# for Wine's WoW64 mode, as 64-bit Windows runs a 32-bit program: the amd64 packages carry the
# 32-bit Windows DLLs and run a 32-bit exe inside a 64-bit process, with no i386 packages at all.
# The root also carries Debian's QEMU, static programs that run on this machine too: the road to
# 32-bit code on machines that cannot execute it (32bit-road.sh).

KESTROW_DEBIAN_ROOT=$KESTROW_ROOT/build/debian-sid-root
# Raise the recipe when kestrow_make_root changes, so that a root made the old way is made afresh.
KESTROW_ROOT_RECIPE=1
KESTROW_ROOT_PACKAGES=(wine wine64 fonts-wine qemu-user)
# The root that an earlier recipe made, with Debian 13's Wine: taken away once, to free its 3 GB.
KESTROW_FORMER_ROOT=$KESTROW_ROOT/build/debian13-root

# The first line of a sound root's stamp; the second names the Wine installed in it.
kestrow_root_recipe() {
  printf 'Debian unstable (sid) minbase, %s, amd64 only, root recipe %s\n' \
    "${KESTROW_ROOT_PACKAGES[*]}" "$KESTROW_ROOT_RECIPE"
}

kestrow_root_is_made() {
  [ "$(head -n 1 "$KESTROW_DEBIAN_ROOT/kestrow-root-stamp" 2>/dev/null)" = "$(kestrow_root_recipe)" ]
}

# The version of the Wine in the root, as its stamp recorded it.
kestrow_root_wine_version() {
  sed -n '2s/^wine //p' "$KESTROW_DEBIAN_ROOT/kestrow-root-stamp" 2>/dev/null
}

# The Debian archive of this machine's apt sources, as apt itself reads them (one-line or deb822).
# apt names an archive's label once it has its lists: without them, it gets them first.
kestrow_debian_archive() {
  local tries
  for tries in 1 2; do
    # shellcheck disable=SC2016 # apt's own placeholders
    apt-get indextargets --format '$(BASE_URI) $(LABEL)' 'Created-By: Packages' 2>/dev/null |
      awk '$2 == "Debian" && $1 ~ /\/dists\// { sub(/dists\/.*$/, "", $1); print $1; exit }' |
      grep . && return 0
    [ $tries -eq 2 ] || apt-get update -qq >/dev/null 2>&1 || true
  done
  return 0
}

kestrow_root_needs_root() {
  # Root on this machine: in a run's user namespace, every user is root.
  [ "${KESTROW_MACHINE_UID:-$EUID}" -eq 0 ] && return 0
  say "Wine 10 runs in a Debian root, which only root can make, mount and enter: run this as root."
  return 1
}

# Mounts made in the root, in the order they were made; and whether this script (or a job of its
# own) has made or mounted the root, and kestrow_cleanup must leave nothing mounted there.
KESTROW_ROOT_MOUNTS=()
KESTROW_ROOT_USED=""

# Mounts $2 on the root's $3 (a path inside the root) with mount's options $1, private. Only in a
# run's own namespaces: in this machine's, a run that was killed would leave the mounts behind, and
# whoever removed build/ then would remove the checkout and /dev through them.
kestrow_root_mount() {
  local target=$KESTROW_DEBIAN_ROOT$3
  if ! kestrow_in_run_namespaces; then
    say "The Debian root is mounted only in a run's own namespaces (kestrow_begin_run), not in this machine's."
    return 1
  fi
  mkdir -p "$target"
  # shellcheck disable=SC2086 # the options are words
  if ! mount $1 "$2" "$target"; then
    say "Cannot mount $2 on $target for the Debian root."
    return 1
  fi
  KESTROW_ROOT_MOUNTS+=("$target")
  mount --make-private "$target"
}

# What the root's programs need: the kernel's file systems, the run's /tmp, which holds the X
# displays' sockets, and the build tree at its own path. Mounted while the root is in use, and
# only then.
kestrow_mount_root() {
  kestrow_root_needs_root || return 1
  KESTROW_ROOT_USED=1
  kestrow_unmount_root # what this run may have mounted there before
  # shellcheck disable=SC2015 # a mount that fails undoes them all
  kestrow_root_mount '-t proc' proc /proc &&
    kestrow_root_mount '--bind' /sys /sys &&
    kestrow_root_mount '--bind' /dev /dev &&
    kestrow_root_mount '--bind' /dev/pts /dev/pts &&
    kestrow_root_mount '-t tmpfs' tmpfs /dev/shm &&
    kestrow_root_mount '--rbind' /tmp /tmp &&
    kestrow_root_mount '--bind' "$KESTROW_ROOT" "$KESTROW_ROOT" ||
    { kestrow_unmount_root; return 1; }
}

# Leaves nothing mounted in the root, when this script has made or mounted it: for kestrow_cleanup.
kestrow_close_root() {
  [ -z "$KESTROW_ROOT_USED" ] || kestrow_unmount_root
}

# What is mounted under folder $1, deepest first.
kestrow_mounts_under() {
  findmnt -rn -o TARGET | grep -F "$1/" | sort -r
}

# Unmounts, deepest and latest first, what this script mounted in the root, and whatever else is
# mounted there: a debootstrap cut short may have left mounts behind.
kestrow_unmount_root() {
  local i target folder
  for ((i = ${#KESTROW_ROOT_MOUNTS[@]} - 1; i >= 0; i--)); do
    umount "${KESTROW_ROOT_MOUNTS[i]}" 2>/dev/null || umount -l "${KESTROW_ROOT_MOUNTS[i]}" 2>/dev/null || true
  done
  KESTROW_ROOT_MOUNTS=()
  for folder in "$KESTROW_DEBIAN_ROOT" "$KESTROW_FORMER_ROOT"; do
    while read -r target; do
      umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true
    done < <(kestrow_mounts_under "$folder")
    if [ -n "$(kestrow_mounts_under "$folder")" ]; then
      say "Something is still mounted in $folder:"
      kestrow_mounts_under "$folder" >&2
      return 1
    fi
  done
}

# Runs a command in the root, with a plain environment, for making it.
kestrow_in_root_to_make_it() {
  chroot "$KESTROW_DEBIAN_ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive nice "$@"
}

# Runs a command in the root with our environment, in the current directory: the build tree has
# the same path there, and paths to hand its programs are absolute.
# A program already in the root, such as a script a test there starts, runs it as it is.
kestrow_in_root() {
  if [ -e /kestrow-root-stamp ]; then
    "$@"
  else
    # shellcheck disable=SC2016 # expanded by the root's shell
    chroot "$KESTROW_DEBIAN_ROOT" /bin/sh -c 'cd "$0" 2>/dev/null; exec "$@"' "$PWD" "$@"
  fi
}

# Makes the root from nothing: debootstrap from the archive apt uses, then Wine and QEMU in it.
# The stamp is written last, so a root whose making was cut short is made again.
kestrow_make_root() {
  kestrow_root_needs_root || return 1
  local archive log=$KESTROW_ROOT/build/debian-root.log
  archive=$(kestrow_debian_archive)
  if [ -z "$archive" ]; then
    say "This machine's apt sources name no Debian archive to make the Debian root from."
    return 1
  fi
  command -v debootstrap >/dev/null || {
    say "debootstrap is missing, and it could not be installed."
    return 1
  }
  KESTROW_ROOT_USED=1
  # Nothing may be mounted in it when it goes: a bind mount of the build tree would go with it.
  kestrow_unmount_root || return 1
  rm -rf --one-file-system "$KESTROW_DEBIAN_ROOT" "$KESTROW_FORMER_ROOT"
  mkdir -p "$KESTROW_DEBIAN_ROOT"
  say "Making the Debian unstable root for Wine 10 in $KESTROW_DEBIAN_ROOT (a few minutes; log: $log)"
  if ! nice debootstrap --variant=minbase --arch=amd64 sid "$KESTROW_DEBIAN_ROOT" \
    "$archive" >"$log" 2>&1; then
    say "debootstrap could not make the Debian root from $archive; the end of $log:"
    tail -n 5 "$log" >&2
    return 1
  fi
  # An archive that is a copy kept at one moment, as mirrors and snapshots are, serves an
  # unstable whose Release file has passed its Valid-Until date, and apt refuses it as out of
  # date. The packages are still the ones it signed; this root alone is told not to check the date.
  printf 'Acquire::Check-Valid-Until "false";\n' \
    >"$KESTROW_DEBIAN_ROOT/etc/apt/apt.conf.d/50kestrow-archive-copies"
  kestrow_mount_root || return 1
  local apt=(apt-get -y -qq -o Dpkg::Use-Pty=0 --no-install-recommends) version
  if ! { kestrow_in_root_to_make_it apt-get update -qq &&
    kestrow_in_root_to_make_it "${apt[@]}" install "${KESTROW_ROOT_PACKAGES[@]}" &&
    kestrow_in_root_to_make_it apt-get clean; } >>"$log" 2>&1; then
    say "Wine could not be installed in the Debian root; the end of $log:"
    tail -n 5 "$log" >&2
    kestrow_unmount_root
    return 1
  fi
  # shellcheck disable=SC2016 # dpkg-query's own placeholder
  version=$(kestrow_in_root_to_make_it dpkg-query -W -f '${Version}' wine)
  kestrow_unmount_root
  { kestrow_root_recipe; printf 'wine %s\n' "$version"; } >"$KESTROW_DEBIAN_ROOT/kestrow-root-stamp"
}

# Makes the root if it has no sound stamp, and mounts what its programs need until
# kestrow_cleanup. Wine 10 is then at hand for kestrow_use_wine 10.
kestrow_open_root() {
  kestrow_root_is_made || kestrow_make_root || return 1
  kestrow_mount_root
}
