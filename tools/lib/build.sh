# shellcheck shell=bash
# Building: a preset of CMakePresets.json, of these sources or of a copy of them. Sourced by
# common.sh.

# Whether to configure a preset that is configured already before it is built: yes, unless a
# script asks for a quick build (tools/test with arguments, for the few cases they choose); the
# build configures again by itself wherever a CMakeLists.txt has changed.
KESTROW_CONFIGURE_AGAIN=${KESTROW_CONFIGURE_AGAIN:-yes}

# Configures and builds one preset, of these sources or of a copy at $2. The configure's output is
# kept back but for the parts it says it leaves out on this host, and why.
kestrow_build() {
  local preset=$1 root=${2:-$KESTROW_ROOT}
  (
    set -o pipefail
    cd "$root" || exit 1
    # The preset's build folder, as CMakePresets.json names it.
    local folder
    folder=$(sed -n "/\"name\": \"$preset\"/,/binaryDir/ s|.*\"binaryDir\": \"\\\${sourceDir}/\([^\"]*\)\".*|\1|p" \
      CMakePresets.json | head -n 1)
    if [ "$KESTROW_CONFIGURE_AGAIN" = yes ] || [ ! -f "${folder:-none}/CMakeCache.txt" ]; then
      cmake --preset "$preset" | { grep -e 'Left out on this host' -e 'No shipped exe' >&2 || true; } ||
        exit 1
    fi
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
