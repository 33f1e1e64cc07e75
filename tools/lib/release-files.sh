# shellcheck shell=bash
# A release's files, made as tools/release makes them: sourced by the release scripts only
# (tools/release, tests/release/signing-test), after common.sh.

# Makes a release's Kestrow.exe, KestrowCheck.exe and Kestrow-<version>.msi in folder $1 from the
# exe built at $2, with the health check built beside it, version $3: the exes are signed first,
# the package built around the signed exes, then signed. The arguments after $3 choose the key, as
# tools/lib/sign takes them; with none, nothing is signed.
kestrow_make_release_files() {
  local folder=$1 exe=$2 version=$3
  shift 3
  local package="$folder/Kestrow-$version.msi"
  cp "$exe" "$folder/Kestrow.exe"
  cp "$(dirname "$exe")/KestrowCheck.exe" "$folder/KestrowCheck.exe"
  [ $# -eq 0 ] || "$KESTROW_ROOT/tools/lib/sign" "$@" "$folder/Kestrow.exe" "$folder/KestrowCheck.exe"
  cmake -DVERSION="$version" -DEXE="$folder/Kestrow.exe" -DOUTPUT="$package" \
    -P "$KESTROW_ROOT/packaging/msi.cmake"
  [ $# -eq 0 ] || "$KESTROW_ROOT/tools/lib/sign" "$@" "$package"
}

# Makes Kestrow-<version>.zip in folder $1, version $2, around the Kestrow.exe and KestrowCheck.exe
# already there: one folder, named like the package, with the exes, the administrator's guide
# (DEPLOY.txt, made from docs/deploy.md as the package makes it), the licence and the notices. Its
# entries carry the commit's time, so that the zip depends only on the commit and the exes.
kestrow_make_release_zip() {
  local folder version=$2
  folder=$(realpath "$1")
  local name="Kestrow-$version" stage committed
  stage=$(mktemp -d)
  mkdir "$stage/$name"
  cp "$folder/Kestrow.exe" "$folder/KestrowCheck.exe" "$stage/$name/"
  cmake -DSOURCE="$KESTROW_ROOT/docs/deploy.md" -DOUTPUT="$stage/$name/DEPLOY.txt" \
    -P "$KESTROW_ROOT/packaging/text-guide.cmake"
  cp "$KESTROW_ROOT/LICENSE" "$stage/$name/LICENSE.txt"
  cp "$KESTROW_ROOT/THIRD-PARTY-NOTICES" "$stage/$name/THIRD-PARTY-NOTICES.txt"
  committed=$(TZ=UTC git -C "$KESTROW_ROOT" log -1 --format=%cd \
    --date=format-local:'%Y-%m-%d %H:%M:%S UTC')
  rm -f "$folder/$name.zip"
  (cd "$stage" && cmake -E tar cf "$folder/$name.zip" --format=zip \
    "--mtime=$committed" "$name/Kestrow.exe" "$name/KestrowCheck.exe" "$name/DEPLOY.txt" \
    "$name/LICENSE.txt" "$name/THIRD-PARTY-NOTICES.txt")
  rm -rf "$stage"
}
