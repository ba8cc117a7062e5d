#!/usr/bin/env bash
# Builds the Debian package in build directory $1 and checks it: the program, the gzipped man
# page, README, changelog and the copyright file at their paths, dependencies found from the
# shared libraries (ncursesw or its tinfo), the program out of the unpacked package answering
# `veska /h`, and lintian's verdict: no error and no warning (the German words that its English
# spelling list flags are overridden in the package).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
fail() { echo "check-package: $*" >&2; exit 1; }

rm -f "$build"/veska_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; fail "cpack failed"; }
debs=("$build"/veska_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single veska_<version>_<arch>.deb in $build"
deb=${debs[0]}
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-0veska1
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "veska_${version}_${arch}.deb" ] || fail "$(basename "$deb") is not veska_${version}_${arch}.deb"

contents=$(dpkg-deb -c "$deb")
files=(./usr/bin/veska ./usr/share/man/man1/veska.1.gz ./usr/share/doc/veska/README.md.gz
       ./usr/share/doc/veska/changelog.Debian.gz ./usr/share/doc/veska/copyright
       ./usr/share/lintian/overrides/veska)
for path in "${files[@]}"; do
  grep -q " $path\$" <<<"$contents" || fail "$path is missing; the package holds:"$'\n'"$contents"
done
# Nothing of the tools, tests or benchmarks: every file is one of those.
others=$(awk '$1 !~ /^d/ { print $NF }' <<<"$contents" | grep -v -x -F "${files[@]/#/-e}" || true)
[ -z "$others" ] || fail "files that do not belong in the package: $others"

info=$(dpkg-deb -I "$deb")
depends=$(sed -n 's/^ Depends: //p' <<<"$info")
grep -Eq 'libncursesw|libtinfo' <<<"$depends" || fail "Depends lacks ncursesw: '$depends'"
grep -q "^ Package: veska\$" <<<"$info" || fail "the package is not named veska"
grep -q "^ Version: $version\$" <<<"$info" || fail "the package's version is not $version"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
out=$("$root/usr/bin/veska" /h) || fail "usr/bin/veska /h ended with $?"
grep -q "^Gebrauch: VESKA " <<<"$out" || fail "usr/bin/veska /h gave no usage text: $out"
for gz in usr/share/man/man1/veska.1.gz usr/share/doc/veska/README.md.gz usr/share/doc/veska/changelog.Debian.gz; do
  gzip -t "$root/$gz" || fail "$gz is no gzip file"
done

command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh test)"
lint=$(lintian -EvI --pedantic --fail-on error,warning "$deb" 2>&1) ||
  fail "lintian finds errors or warnings:"$'\n'"$lint"
grep -E '^[EW]: ' <<<"$lint" && fail "lintian reports errors or warnings"
echo "check-package: $(basename "$deb") holds the program, its man page and documentation; Depends: $depends"
echo "check-package: lintian -EvI --pedantic: no error, no warning"
