#!/usr/bin/env bash
# Installs the Debian packages a task needs, when missing.
#   install-deps.sh [build|ctest|test]
#     build  what building and running the programs needs
#     ctest  that, plus what the unit tests need: GoogleTest, man for
#            the manual page check, and par2, whose recovery sets are the
#            known answers for the repair tests (the default: CMake builds
#            the tests unless told -DNFT_BUILD_TESTS=OFF)
#     test   that, plus the fuzzing toolchain: clang-16 with its libFuzzer
#            runtime, and llvm-16 for llvm-symbolizer, so that a crash
#            trace has names
set -euo pipefail

build=(g++ cmake ninja-build pkg-config libre2-dev libssl-dev zlib1g-dev)
ctest=("${build[@]}" libgtest-dev man-db par2)
# clang-16 is the first clang here that compiles the standard library's std::expected.
test=("${ctest[@]}" clang-16 libclang-rt-16-dev llvm-16)

case "${1:-ctest}" in
  build) packages=("${build[@]}") ;;
  ctest) packages=("${ctest[@]}") ;;
  test) packages=("${test[@]}") ;;
  *) echo "usage: $0 [build|ctest|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
