#!/usr/bin/env bash
# Rebuilds the example chain from the images in examples/images: gives the
# original and images 1 to 4 fresh random descriptions, then writes
# examples/blockchain/ and examples/blockchain_original.jpg.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/release --target nft_chain_builder > /dev/null

rm -rf examples/blockchain examples/blockchain_original.jpg
cd examples
../build/release/nft_chain_builder --describe -o images/original.jpg -b blockchain \
  images/0-meadow.jpg images/1-sunset.png images/2-canyon.jpg \
  images/3-tide.png images/4-fog.jpg images/5-tiles.gif
