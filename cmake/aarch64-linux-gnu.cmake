# Cross-building for arm64 Linux on a Debian host with g++-aarch64-linux-gnu
# and the arm64 (multiarch) development packages installed, as
# scripts/cross-test.sh installs them:
#   cmake -S . -B build/arm64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
# Tests and other built programs that CMake runs go through qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(NFT_TARGET_TRIPLET aarch64-linux-gnu)
# The Debian architecture of what is built, for the package.
set(NFT_DEBIAN_ARCHITECTURE arm64)

set(CMAKE_C_COMPILER ${NFT_TARGET_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${NFT_TARGET_TRIPLET}-g++)

# The arm64 libraries live beside the host's in Debian's multiarch
# directories, so there is no separate sysroot: pkg-config for the target
# (from pkgconf:arm64) reads /usr/lib/aarch64-linux-gnu/pkgconfig only.
set(PKG_CONFIG_EXECUTABLE ${NFT_TARGET_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config for the target")
set(CMAKE_LIBRARY_ARCHITECTURE ${NFT_TARGET_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# libc6:arm64 puts the arm64 dynamic loader at /lib/ld-linux-aarch64.so.1,
# so qemu needs no -L prefix; programs the tests start themselves reach
# qemu through binfmt_misc.
find_program(NFT_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
if(NFT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NFT_QEMU_AARCH64})
endif()
