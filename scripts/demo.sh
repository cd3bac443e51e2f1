#!/usr/bin/env bash
# Installs what is missing, builds the extractor and restores the bundled
# example chain into ./extracted_images.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build/release --target nft_extractor > /dev/null

build/release/nft_extractor -o examples/blockchain_original.jpg -b examples/blockchain -e extracted_images
echo
ls -l extracted_images
