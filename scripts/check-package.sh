#!/usr/bin/env bash
# Builds the Debian package in build directory $1 and checks it: the program, the gzipped man
# page and the README at their paths, dependencies found from the shared libraries (ncursesw or
# its tinfo), and the program out of the unpacked package answering `veska /?`.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
fail() { echo "check-package: $*" >&2; exit 1; }

rm -f "$build"/veska_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/veska_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single veska_<version>_<arch>.deb in $build"
deb=${debs[0]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "veska_${version}_${arch}.deb" ] || fail "$(basename "$deb") is not veska_${version}_${arch}.deb"

contents=$(dpkg-deb -c "$deb")
for path in ./usr/bin/veska ./usr/share/man/man1/veska.1.gz ./usr/share/doc/veska/README.md; do
  grep -q " $path\$" <<<"$contents" || fail "$path is missing; the package holds:"$'\n'"$contents"
done
# Nothing of the tools, tests or benchmarks: every file is one of the three.
others=$(awk '$1 !~ /^d/ { print $NF }' <<<"$contents" |
         grep -v -x -e ./usr/bin/veska -e ./usr/share/man/man1/veska.1.gz -e ./usr/share/doc/veska/README.md || true)
[ -z "$others" ] || fail "files that do not belong in the package: $others"

info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
grep -Eq 'libncursesw|libtinfo' <<<"$depends" || fail "Depends lacks ncursesw: '$depends'"
grep -q "^ Package: veska\$" <<<"$info" || fail "the package is not named veska"
grep -q "^ Version: $version\$" <<<"$info" || fail "the package's version is not $version"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
out=$("$root/usr/bin/veska" '/?') || fail "usr/bin/veska /? ended with $?"
grep -q "^Gebrauch: VESKA " <<<"$out" || fail "usr/bin/veska /? gave no usage text: $out"
gzip -t "$root/usr/share/man/man1/veska.1.gz" || fail "the man page is no gzip file"
echo "check-package: $(basename "$deb") holds the program, the man page and the README; Depends: $depends"
