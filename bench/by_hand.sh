#!/usr/bin/env bash
# What a user would do without the extractor: the description with grep,
# RC4 with the openssl command line, digests with md5sum, xor in the shell.
#   by_hand.sh ORIGINAL BLOCK_DIR OUTPUT_DIR
set -euo pipefail
original=$1 blocks=$2 out=$3
mkdir -p "$out"

description() {  # the first default-language XMP entry, spaces removed
  grep -a -o -m1 "x-default[\"']>[0-9a-fA-F ]*<" "$1" | head -n1 | sed -e 's/^x-default..//' -e 's/<$//' -e 's/ //g'
}
xor128() {  # xor of two or more 32-digit hex strings
  local hi=0 lo=0 h
  for h in "$@"; do
    hi=$(( hi ^ 0x${h:0:16} )); lo=$(( lo ^ 0x${h:16:16} ))
  done
  printf '%016x%016x' "$hi" "$lo"
}

cp "$blocks/block_0_genesis.jpg" "$out/genesis_image_0.jpg"
key=$(description "$original")
for i in 1 2 3 4 5; do
  openssl enc -d -rc4 -K "$key" -provider legacy -provider default \
    -in "$blocks/block_${i}_encrypted.bin" -out "$out/decrypted_image_$i.jpg"
  if [ "$i" -lt 5 ]; then
    digest=$(md5sum < "$out/decrypted_image_$i.jpg" | cut -c1-32)
    key=$(xor128 "$key" "$digest" "$(description "$out/decrypted_image_$i.jpg")")
  fi
done
