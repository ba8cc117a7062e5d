#!/usr/bin/env bash
# Builds the Debian package from debian/ twice, from two copies of the tree at different paths
# (scripts/build-package.sh, below work folder $1), and checks it: both builds byte for byte the
# same (the package and its -dbgsym package); the program, the gzipped man page, README, user
# guide, changelog, copyright and lintian's overrides at their paths and nothing else; the
# version that CMakeLists.txt states; the hardening; dependencies found from the shared
# libraries (ncursesw or its tinfo); the program out of the unpacked package answering `veska /h`
# and `--version`; and lintian -EvI --pedantic finding nothing (its overrides are for German
# words).
set -euo pipefail
work=${1:-build/package-check}
src=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check-package: $*" >&2; exit 1; }
command -v dpkg-buildpackage >/dev/null && command -v dh >/dev/null ||
  fail "dpkg-buildpackage or debhelper is not installed (scripts/install-deps.sh test)"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/install-deps.sh test)"

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
deb=$("$src/scripts/build-package.sh" "$work/first")
again=$("$src/scripts/build-package.sh" "$work/second/deeper")
for built in "$deb" "${deb/veska_/veska-dbgsym_}"; do
  name=$(basename "$built")
  cmp "$built" "$work/second/deeper/$name" ||
    fail "two builds of $name differ (diffoscope $built $work/second/deeper/$name)"
done
[ "$(basename "$again")" = "$(basename "$deb")" ] || fail "the second build gave $(basename "$again")"

project_version=$(sed -n 's/^project(veska VERSION \([0-9.]*\) .*/\1/p' "$src/CMakeLists.txt")
version=$(cd "$src" && dpkg-parsechangelog -S Version)
[ "${version%-*}" = "$project_version" ] || fail "debian/changelog's $version is not CMakeLists.txt's $project_version"
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "veska_${version}_${arch}.deb" ] || fail "$(basename "$deb") is not veska_${version}_${arch}.deb"

contents=$(dpkg-deb -c "$deb")
files=(./usr/bin/veska ./usr/share/man/man1/veska.1.gz ./usr/share/doc/veska/README.md.gz
       ./usr/share/doc/veska/ANLEITUNG.md.gz ./usr/share/doc/veska/changelog.Debian.gz
       ./usr/share/doc/veska/copyright ./usr/share/lintian/overrides/veska)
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
grep -q "^ Description: Dateien und Adreßbuch zwischen PC und Notepad übertragen\$" <<<"$info" ||
  fail "the package lost its German description:"$'\n'"$info"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
out=$("$root/usr/bin/veska" /h) || fail "usr/bin/veska /h ended with $?"
grep -q "^Gebrauch: VESKA " <<<"$out" || fail "usr/bin/veska /h gave no usage text: $out"
out=$("$root/usr/bin/veska" --version) || fail "usr/bin/veska --version ended with $?"
[ "$out" = "veska $project_version" ] || fail "usr/bin/veska --version says '$out'"
# Built with Debian's hardening: PIE, relocations read-only and bound at start, stack protector,
# fortified calls.
elf=$(readelf -hdlW "$root/usr/bin/veska")
for mark in 'DYN (Position-Independent Executable file)' 'BIND_NOW' 'GNU_RELRO'; do
  grep -qF "$mark" <<<"$elf" || fail "usr/bin/veska lacks $mark"
done
symbols=$(nm -D "$root/usr/bin/veska")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "usr/bin/veska has no stack protector"
grep -q '_chk@' <<<"$symbols" || fail "usr/bin/veska calls no fortified function"
for gz in usr/share/man/man1/veska.1.gz usr/share/doc/veska/README.md.gz usr/share/doc/veska/ANLEITUNG.md.gz \
          usr/share/doc/veska/changelog.Debian.gz; do
  gzip -t "$root/$gz" || fail "$gz is no gzip file"
done
grep -q "^License: Expat\$" "$root/usr/share/doc/veska/copyright" || fail "the copyright file names no Expat licence"

# Every tag lintian shows is a finding (E, W, I, P, X, C); overridden ones (O) and their notes
# (N) are not shown without --show-overrides.
lint=$(lintian -EvI --pedantic "$deb" 2>&1) || fail "lintian failed:"$'\n'"$lint"
findings=$(grep -E '^[A-Z]: ' <<<"$lint" | grep -v -E '^[NO]: ' || true)
[ -z "$findings" ] || fail "lintian -EvI --pedantic finds:"$'\n'"$findings"
echo "check-package: $(basename "$deb") built twice, byte for byte the same; it holds the program, its man page and documentation; Depends: $depends"
echo "check-package: lintian -EvI --pedantic: nothing found"
