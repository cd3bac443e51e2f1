#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every
# test; then builds and runs them again under AddressSanitizer and
# UndefinedBehaviorSanitizer; then runs each fuzz target for 30 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test

# build/release is configured as scripts/demo.sh configures it, plus the
# tests and benchmarks, so a demo run first costs no rebuild.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNFT_WERROR=ON \
  -DNFT_BUILD_TESTS=ON -DNFT_BUILD_BENCH=ON
cmake --build build/release
ctest --test-dir build/release --output-on-failure -j "$(nproc)"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNFT_WERROR=ON \
  -DNFT_SANITIZE=ON -DNFT_BUILD_BENCH=OFF
cmake --build build/sanitize
ctest --test-dir build/sanitize --output-on-failure -j "$(nproc)"

# A short run of every fuzz target from its seed corpus.
scripts/fuzz.sh 30
