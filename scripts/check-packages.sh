#!/usr/bin/env bash
# Installs and packages a Linux and a Windows build and checks that each holds the
# programs, the man pages and the README where they belong.
#   bash scripts/check-packages.sh build/gcc build/windows
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/gcc}
windows=${2:-build/windows}

expect() {  # expect LISTING-NAME LISTING ENTRY...
  local name=$1 listing=$2
  shift 2
  for entry in "$@"; do
    grep -qx -- "$entry" <<<"$listing" || { echo "$name lacks $entry"; echo "$listing"; exit 1; }
  done
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$linux" --prefix "$prefix" >/dev/null
installed=$(cd "$prefix" && find . -type f | sort)
expect "cmake --install" "$installed" ./bin/tilvex ./bin/HUESAY ./share/man/man1/tilvex.1 \
  ./share/man/man1/HUESAY.1 ./share/doc/tilvex/README.md
usage=$("$prefix/bin/tilvex" 2p || true)
[ "$usage" = $'usage:\ntilvex [inmode outmode infile outfile [offset]]' ] || { echo "installed tilvex: $usage"; exit 1; }

# The library for other tools, found by find_package(tilvex) in a project of its own.
library=$(mktemp -d)
trap 'rm -rf "$prefix" "$library"' EXIT
cmake --install "$linux" --prefix "$library" --component development >/dev/null
cmake -S tests/package -B "$library/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$library" >/dev/null
cmake --build "$library/consumer" >/dev/null
[ "$("$library/consumer/tile_count")" = "01230123 8 formats" ] || { echo "the installed library misbehaves"; exit 1; }
[ ! -e "$prefix/include" ] || { echo "the programs' install holds the library's header"; exit 1; }

rm -rf "$linux/packages" "$windows/packages"
for build in "$linux" "$windows"; do
  (cd "$build" && cpack >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
done

tarball=$(tar tzf "$linux"/packages/tilvex-*-Linux.tar.gz | sed 's|^[^/]*/||')
expect ".tar.gz" "$tarball" bin/tilvex bin/HUESAY share/man/man1/tilvex.1 share/man/man1/HUESAY.1 \
  share/doc/tilvex/README.md
deb=$(dpkg-deb -c "$linux"/packages/tilvex_*_amd64.deb | awk '{print $6}')
expect ".deb" "$deb" ./usr/bin/tilvex ./usr/bin/HUESAY ./usr/share/man/man1/tilvex.1 ./usr/share/man/man1/HUESAY.1
zip=$(unzip -Z1 "$windows"/packages/tilvex-*-windows-x86_64.zip)
expect ".zip" "$zip" tilvex.exe HUESAY.exe README.md
file_type=$(unzip -p "$windows"/packages/tilvex-*-windows-x86_64.zip tilvex.exe | file -b -)
case "$file_type" in *PE32+*x86-64*) ;; *) echo "tilvex.exe is $file_type"; exit 1 ;; esac

echo "packages:" "$linux"/packages/*.tar.gz "$linux"/packages/*.deb "$windows"/packages/*.zip
