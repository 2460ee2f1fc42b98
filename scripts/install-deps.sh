#!/usr/bin/env bash
# Installs what is missing (Debian or Ubuntu, as root or through sudo).
#   bash scripts/install-deps.sh programs   the programs alone: a C++ compiler, CMake, Ninja, libpng
#   bash scripts/install-deps.sh            all that the tests need as well (the editors whose
#                                           saved pictures the image suite imports among them)
# With WITH_WINDOWS=1 the tests' set adds the MinGW-w64 cross compiler and Wine; with
# WITH_CROSS=1 the aarch64 and s390x cross compilers and qemu-user.
set -euo pipefail

packages=(cmake ninja-build g++ libpng-dev)
if [ "${1:-all}" != programs ]; then
  packages+=(clang libclang-rt-14-dev clang-format clang-tidy libgtest-dev libgmock-dev libbenchmark-dev python3
             valgrind dpkg-dev file time lintian imagemagick python3-pil
             netpbm zopfli acl
             mednafen libmgba-dev xvfb gcc-arm-none-eabi binutils-m68k-linux-gnu cc65 sdcc)
  if [ "${WITH_WINDOWS:-0}" = 1 ]; then
    packages+=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 zip unzip)
  fi
  if [ "${WITH_CROSS:-0}" = 1 ]; then
    packages+=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user)
  fi
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "already installed: ${packages[*]}"
  exit 0
fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
