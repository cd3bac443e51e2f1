#!/usr/bin/env bash
# Cross-builds for another processor and runs every test there under
# qemu-user, then packages the build as a Debian package.
#   cross-test.sh arm64
# Installs what is missing (as root): the cross compiler, the target's
# development packages through Debian multiarch, qemu-user-static and
# binfmt-support; mounts binfmt_misc and registers qemu when needed, so that
# the programs the tests start run under qemu too. Builds in build/arm64.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  arm64) arch=arm64 triplet=aarch64-linux-gnu cpu=aarch64 ;;
  *) echo "usage: $0 arm64" >&2; exit 2 ;;
esac
build="build/$arch"
qemu="qemu-$cpu"

packages=(cmake ninja-build dpkg-dev file man-db "g++-$triplet" qemu-user-static binfmt-support
  "pkgconf:$arch" "libre2-dev:$arch" "libssl-dev:$arch" "libgtest-dev:$arch" "zlib1g-dev:$arch")
missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them as root: dpkg --add-architecture $arch; apt-get update; apt-get install ${missing[*]}" >&2
    exit 1
  fi
  if [ "$(dpkg --print-architecture)" != "$arch" ] && ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    echo "Adding the $arch architecture to dpkg"
    dpkg --add-architecture "$arch"
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" > /dev/null
fi

# The tests start the programs they test; those starts reach qemu only
# through the kernel's binfmt_misc.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
  echo "Mounting binfmt_misc"
  mount -t binfmt_misc binfmt_misc "$binfmt"
fi
if [ ! -e "$binfmt/$qemu" ]; then
  echo "Registering $qemu with binfmt_misc"
  update-binfmts --enable "$qemu" || true
fi
if [ ! -e "$binfmt/$qemu" ]; then
  # What qemu-user-static's entry for binfmt-support says: the ELF header
  # of an arm64 executable, P (argv[0] kept) and F (qemu opened now, so it
  # serves in other mount namespaces too).
  printf '%s' ":$qemu:M::\\x7fELF\\x02\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\xb7\\x00:\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:/usr/libexec/qemu-binfmt/$cpu-binfmt-P:PF" > "$binfmt/register"
fi
grep -qx enabled "$binfmt/$qemu"

cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/$triplet.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNFT_WERROR=ON -DNFT_BUILD_TESTS=ON -DNFT_BUILD_BENCH=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

(cd "$build" && cpack -G DEB)
dpkg-deb -I "$build"/nft-extractor_*_"$arch".deb
