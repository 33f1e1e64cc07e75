# shellcheck shell=bash
# Building: a preset of CMakePresets.json, of these sources or of a copy of them. Sourced by
# common.sh.

# Configures and builds one preset, of these sources or of a copy at $2. The configure's output is
# kept back but for the parts it says it leaves out on this host, and why.
kestrow_build() {
  local preset=$1 root=${2:-$KESTROW_ROOT}
  (
    set -o pipefail
    cd "$root" &&
      cmake --preset "$preset" | { grep -e 'Left out on this host' -e 'No shipped exe' >&2 || true; } &&
      cmake --build --preset "$preset" -j "$(nproc)"
  )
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
