#!/usr/bin/env bash
# Installs and packages a Linux and a Windows build and checks that each holds the
# programs, the man pages, the README and the licence where they belong, that lintian
# finds no error or warning in the .deb, and that the installed library serves another
# project.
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
expect "cmake --install" "$installed" ./bin/tilvex ./bin/HUESAY ./bin/tilvex-image ./share/man/man1/tilvex.1.gz \
  ./share/man/man1/tilvex-image.1.gz \
  ./share/man/man1/HUESAY.1.gz ./share/doc/tilvex/README.md ./share/doc/tilvex/LICENSE ./share/doc/tilvex/copyright \
  ./share/doc/tilvex/samples/font_4p.bin ./share/doc/tilvex/samples/palette.txt ./share/doc/tilvex/docs/font.png
usage=$("$prefix/bin/tilvex" 2p || true)
[ "$usage" = $'usage:\ntilvex [inmode outmode infile outfile [offset]]' ] || { echo "installed tilvex: $usage"; exit 1; }

# The library for other tools, found by find_package(tilvex) in a project of its own.
library=$(mktemp -d)
trap 'rm -rf "$prefix" "$library"' EXIT
cmake --install "$linux" --prefix "$library" --component development >/dev/null
cmake -S tests/package -B "$library/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$library" >/dev/null
cmake --build "$library/consumer" >/dev/null
[ "$("$library/consumer/tile_count")" = "01230123 14 formats, rle aaaaab" ] || { echo "the installed library misbehaves"; exit 1; }
[ ! -e "$prefix/include" ] || { echo "the programs' install holds the library's header"; exit 1; }

rm -rf "$linux/packages" "$windows/packages"
for build in "$linux" "$windows"; do
  (cd "$build" && cpack >cpack.log 2>&1) || { cat "$build/cpack.log"; exit 1; }
done

tarball=$(tar tzf "$linux"/packages/tilvex-*-Linux.tar.gz | sed 's|^[^/]*/||')
expect ".tar.gz" "$tarball" bin/tilvex bin/HUESAY bin/tilvex-image share/man/man1/tilvex.1.gz \
  share/man/man1/HUESAY.1.gz share/man/man1/tilvex-image.1.gz \
  share/doc/tilvex/README.md share/doc/tilvex/LICENSE
deb=$(dpkg-deb -c "$linux"/packages/tilvex_*_amd64.deb | awk '{print $6}')
expect ".deb" "$deb" ./usr/bin/tilvex ./usr/bin/HUESAY ./usr/bin/tilvex-image ./usr/share/man/man1/tilvex.1.gz \
  ./usr/share/man/man1/tilvex-image.1.gz \
  ./usr/share/man/man1/HUESAY.1.gz ./usr/share/doc/tilvex/copyright ./usr/share/doc/tilvex/changelog.gz \
  ./usr/share/doc/tilvex/samples/font_4p.bin ./usr/share/doc/tilvex/docs/font.png
dpkg-deb -f "$linux"/packages/tilvex_*_amd64.deb Depends | grep -q libpng16 || { echo ".deb lacks libpng"; exit 1; }
# Distribution rules: errors and warnings fail (information-level notes are printed).
status=0
report=$(lintian --fail-on error,warning --info "$linux"/packages/tilvex_*_amd64.deb 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "lintian rejects the .deb"; exit 1; }
zip=$(unzip -Z1 "$windows"/packages/tilvex-*-windows-x86_64.zip)
expect ".zip" "$zip" tilvex.exe HUESAY.exe tilvex-image.exe README.md LICENSE.txt samples/font_4p.bin docs/font.png
file_type=$(unzip -p "$windows"/packages/tilvex-*-windows-x86_64.zip tilvex.exe | file -b -)
case "$file_type" in *PE32+*x86-64*) ;; *) echo "tilvex.exe is $file_type"; exit 1 ;; esac

echo "installed tree, library, .tar.gz, .deb (lintian clean), .zip"
