#!/usr/bin/env bash
# Runs the exiftool command that the builder gives for each fixture in
# tests/data/unread/ (keys where the search does not look, XMP exiftool
# misreads) on a copy of it, with the real exiftool, and fails unless the
# extractor then finds the key: the digits the command copied, or those it
# was told to write. Needs a build (BUILD_DIR, default build/release) and
# exiftool (libimage-exiftool-perl); the tests need neither, since the
# fixtures' "_advised" copies were made the same way.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
command -v exiftool > /dev/null || { echo "exiftool is not installed (libimage-exiftool-perl)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
images=()
for name in genesis.jpg img1.png img2.jpg img3.gif img4.png img5.jpg; do images+=("$PWD/tests/data/$name"); done

status=0
checked=0
for fixture in tests/data/unread/*; do
  case $fixture in *_advised.*) continue ;; esac
  name=$(basename "$fixture")
  cp "$fixture" "$work/$name"
  message=$(cd "$work" && "$OLDPWD/$build/nft_chain_builder" -o "$name" -b blocks "${images[@]}" 2>&1 > /dev/null) && {
    echo "$name: the builder found a description" >&2; status=1; continue; }
  command=$(grep -o '`exiftool [^`]*`' <<< "$message" | head -1 | tr -d '`')
  [ -n "$command" ] || { echo "$name: no command in: $message" >&2; status=1; continue; }
  key=$(printf '%s' "$name" | md5sum | cut -c1-32)
  # A copy: the digits exiftool shows in the source field; else those written.
  source=$(grep -o "<[A-Za-z0-9:-]*'" <<< "$command" | tr -d "<'" || true)
  expected=$key
  [ -n "$source" ] && expected=$(exiftool -s3 "-$source" "$work/$name")
  command=${command//<32 hex digits>/$key}
  (cd "$work" && eval "${command/exiftool/exiftool -q -q -overwrite_original}")
  found=$("$build/nft_extractor" -o "$work/$name" -b examples/blockchain -e "$work/out" 2>/dev/null |
    sed -n 's/^Found description: //p' || true)
  if [ -z "$found" ] || [ "${found: -4}" != "${expected: -4}" ]; then
    echo "$name: after \`$command\` the extractor found '${found:-nothing}', not $expected" >&2
    status=1
  fi
  checked=$((checked + 1))
done
[ $status -eq 0 ] && echo "advice: every command the builder gave worked on its file ($checked files)"
exit $status
