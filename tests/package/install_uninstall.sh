#!/usr/bin/env bash
# `make install`'s steps on build directory $1 below a DESTDIR: the program stripped (no debug
# information, no compiler notes), the man page and the README gzipped below PREFIX; then the
# uninstall removes every file and the documentation's folder, and leaves the rest of the tree.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "install_uninstall: $*" >&2; exit 1; }
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/opt/veska-test
mkdir -p "$stage$prefix/share/doc"
touch "$stage$prefix/share/doc/other"  # not ours: stays

manifest=$(mktemp -d)/install_manifest_veska.txt
DESTDIR=$stage cmake --install "$build" --component veska --strip --prefix "$prefix" >/dev/null
cp "$build/install_manifest_veska.txt" "$manifest"
for f in bin/veska share/man/man1/veska.1.gz share/doc/veska/README.md.gz; do
  [ -f "$stage$prefix/$f" ] || fail "$prefix/$f was not installed"
done
sections=$(objdump -h "$stage$prefix/bin/veska")
grep -Eq '\.debug_|\.comment|\.symtab' <<<"$sections" && fail "bin/veska is not stripped:"$'\n'"$sections"
"$stage$prefix/bin/veska" /h | grep -q "^Gebrauch: VESKA " || fail "the installed veska /h shows no usage"
gzip -t "$stage$prefix/share/doc/veska/README.md.gz" "$stage$prefix/share/man/man1/veska.1.gz"

DESTDIR=$stage cmake -DMANIFEST="$manifest" -P "$src/cmake/uninstall.cmake" >/dev/null
left=$(cd "$stage" && find . -type f -o -type d -name veska)
[ "$left" = "./opt/veska-test/share/doc/other" ] || fail "after uninstall there is still:"$'\n'"$left"
echo "install_uninstall: installed stripped below DESTDIR$prefix, and removed again"
