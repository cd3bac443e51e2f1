#!/usr/bin/env bash
# Runs two builds of the programs on the same inputs and fails on any
# difference in what they print, their exit status, or the files they leave
# (names, permission bits and bytes): a change meant to keep behaviour as
# it is shows here that it did.
#
#   scripts/compare-builds.sh OLD_BUILD_DIR NEW_BUILD_DIR
#
# Each build directory holds nft_extractor and nft_chain_builder. The cases
# are the example chain, a chain of multi-piece images made from it, and the
# ways each goes wrong: damaged, missing, extra and unreadable blocks,
# manifests that disagree, a wrong or undescribed original, outputs that
# cannot be written, and every file-size limit on the way.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 2 ] || { echo "usage: $0 OLD_BUILD_DIR NEW_BUILD_DIR" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
root=$(realpath examples)
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT

# A chain of images of 0.5 to 5.5 MiB, made by the old builder from the
# example chain's images with bytes added at their ends: every image then
# goes through the writer in several pieces.
make_large_chain() {
  local into=$1
  mkdir -p "$into/restored" "$into/images"
  "$old/nft_extractor" -o "$root/blockchain_original.jpg" -b "$root/blockchain" -e "$into/restored" > /dev/null
  local k=0
  for image in $(ls "$into/restored" | sort -t_ -k3); do
    cp "$into/restored/$image" "$into/images/$image"
    head -c $(( (k * 1024 + 512) * 1024 )) /dev/urandom >> "$into/images/$image"
    k=$((k + 1))
  done
  (cd "$into" && "$old/nft_chain_builder" -o "$root/blockchain_original.jpg" -b blockchain \
     $(ls images/* | sort -t_ -k3)) > /dev/null
  rm -rf "$into/restored" "$into/images"
}
make_large_chain "$work/large"

flip() { printf '\xff' | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

# Each case: a name, then a setup run in a fresh directory holding blocks/
# and original.jpg (the example chain), then the extractor's arguments
# after -v; `limit` (KiB) caps the size of any file written.
setup() {
  local chain=$1
  cp -r "$chain" blocks
  cp "$root/blockchain_original.jpg" original.jpg
}

run_case() {
  local name=$1 chain=$2 prepare=$3 limit=$4; shift 4
  for side in old new; do
    local dir="$work/$side/$name" bin
    bin=$([ "$side" = old ] && echo "$old" || echo "$new")
    mkdir -p "$dir"
    (cd "$dir" && setup "$chain" && eval "$prepare")
    set +e
    (cd "$dir" && trap '' XFSZ && ulimit -f "$limit" && exec -a nft_extractor "$bin/nft_extractor" "$@") \
      > "$dir.out" 2> "$dir.err.raw"
    echo $? > "$dir.status"
    set -e
    sed -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9:]{8} ##' "$dir.err.raw" > "$dir.err"
    rm "$dir.err.raw"
    (cd "$dir" && find . -path ./blocks -prune -o -printf '%p %y %m %s\n' | sort &&
       find . -path ./blocks -prune -o -type f -print0 | sort -z | xargs -0r sha256sum) > "$dir.files"
  done
  local differs=0
  for part in out err status files; do
    if ! cmp -s "$work/old/$name.$part" "$work/new/$name.$part"; then
      echo "DIFFERS: $name ($part)"
      diff "$work/old/$name.$part" "$work/new/$name.$part" | head -20
      differs=1
    fi
  done
  [ $differs -eq 0 ] && echo "same: $name ($(cat "$work/new/$name.status"))"
  return $differs
}

small=$root/blockchain
large=$work/large/blockchain
args=(-v -o original.jpg -b blocks -e out)
status=0
for chain in small large; do
  c=${!chain}
  last=$(ls "$c" | grep '^block_5')
  run_case "$chain-good" "$c" ":" unlimited "${args[@]}" || status=1
  run_case "$chain-good-quiet" "$c" ":" unlimited -o original.jpg -b blocks -e out || status=1
  run_case "$chain-no-manifest" "$c" "rm blocks/restored_images.sha256" unlimited "${args[@]}" || status=1
  for block in 0 1 3 5; do
    file=$(ls "$c" | grep "^block_${block}_")
    run_case "$chain-flip-$block" "$c" "flip blocks/$file 700" unlimited "${args[@]}" || status=1
    run_case "$chain-flip-$block-no-manifest" "$c" "flip blocks/$file 700; rm blocks/restored_images.sha256" \
      unlimited "${args[@]}" || status=1
    run_case "$chain-short-$block" "$c" "truncate -s 600 blocks/$file" unlimited "${args[@]}" || status=1
  done
  run_case "$chain-wrong-last-line" "$c" \
    "sed -i '\$s/^./0/;\$s/^0\(.*\)/f\1/' blocks/restored_images.sha256" unlimited "${args[@]}" || status=1
  run_case "$chain-stale-copy" "$c" \
    "flip blocks/$(ls "$c" | grep '^block_3_') 700; mkdir out; cp blocks/restored_images.sha256 out/decrypted_image_3.png" \
    unlimited "${args[@]}" || status=1
  run_case "$chain-read-only-image" "$c" "mkdir out; echo old > out/genesis_image_0.jpg; chmod 444 out/genesis_image_0.jpg" \
    unlimited "${args[@]}" || status=1
  run_case "$chain-missing-block" "$c" "rm blocks/$last" unlimited "${args[@]}" || status=1
  run_case "$chain-extra-block" "$c" "cp blocks/$last blocks/block_6_encrypted.bin" unlimited "${args[@]}" || status=1
  run_case "$chain-bad-name" "$c" "touch blocks/block_x_y" unlimited "${args[@]}" || status=1
  run_case "$chain-fifo-block" "$c" "rm blocks/$last; mkfifo blocks/$last" unlimited "${args[@]}" || status=1
  run_case "$chain-private-block" "$c" "chmod 600 blocks/*" unlimited "${args[@]}" || status=1
  run_case "$chain-wrong-original" "$c" "cp $PWD/tests/data/original.jpg original.jpg" unlimited "${args[@]}" || status=1
  run_case "$chain-undescribed-original" "$c" "cp $PWD/tests/data/nodesc.png original.jpg" unlimited "${args[@]}" || status=1
  run_case "$chain-output-is-a-file" "$c" "touch out" unlimited "${args[@]}" || status=1
  run_case "$chain-output-link" "$c" "mkdir real; ln -s real out" unlimited "${args[@]}" || status=1
  run_case "$chain-dotdot-after-link" "$c" "mkdir -p a/b; ln -s a/b l" unlimited -v -o original.jpg -b blocks -e l/../out \
    || status=1
  for limit in 1 200 1000 2000 3000 4000 5000; do
    run_case "$chain-file-size-$limit" "$c" ":" "$limit" "${args[@]}" || status=1
    run_case "$chain-file-size-$limit-no-manifest" "$c" "rm blocks/restored_images.sha256" "$limit" "${args[@]}" \
      || status=1
  done
done
run_case "no-block-dir" "$small" "rm -r blocks" unlimited "${args[@]}" || status=1
run_case "help" "$small" ":" unlimited --help || status=1
run_case "usage" "$small" ":" unlimited --nonsense || status=1

# The builder: the same chain from the same described images, in the same place.
for side in old new; do
  dir="$work/builder"
  bin=$([ "$side" = old ] && echo "$old" || echo "$new")
  rm -rf "$dir" && mkdir -p "$dir"
  "$old/nft_extractor" -o "$root/blockchain_original.jpg" -b "$root/blockchain" -e "$dir/images" > /dev/null
  (cd "$dir" && exec -a nft_chain_builder "$bin/nft_chain_builder" -o "$root/blockchain_original.jpg" -b chain \
     $(ls images/* | sort -t_ -k3); echo $?) > "$work/$side/builder.out" 2>&1
  (cd "$dir" && find chain -printf '%p %m %s\n' | sort && sha256sum chain/*) >> "$work/$side/builder.out"
done
if cmp -s "$work/old/builder.out" "$work/new/builder.out"; then echo "same: builder"; else
  echo "DIFFERS: builder"; diff "$work/old/builder.out" "$work/new/builder.out" | head; status=1
fi
exit $status
