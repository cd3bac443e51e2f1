#!/usr/bin/env bash
# Installs what is missing, builds the extractor and restores the bundled
# example chain into ./extracted_images.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "Installing what building needs (if missing) ..."
scripts/install-deps.sh build

# The same configuration as scripts/test.sh, so that running the tests
# afterwards rebuilds nothing that is built here.
echo "Building (about a minute) ..."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNFT_WERROR=ON \
         -DNFT_BUILD_TESTS=OFF -DNFT_BUILD_BENCH=OFF &&
       cmake --build build/release --target nft_extractor; } > "$log" 2>&1; then
  cat "$log" >&2
  echo "The build failed; its output is above." >&2
  exit 1
fi

echo "Restoring the example chain ..."
echo
build/release/nft_extractor -o examples/blockchain_original.jpg -b examples/blockchain -e extracted_images
echo
ls -l extracted_images
echo
echo "The same check by hand, with sha256sum ..."
(cd extracted_images && sha256sum -c ../examples/blockchain/restored_images.sha256)
