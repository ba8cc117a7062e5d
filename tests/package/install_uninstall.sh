#!/usr/bin/env bash
# `make install`'s steps on build directory $1 below a DESTDIR: the program stripped (no debug
# information, no compiler notes), the man page, the README and the user guide gzipped below
# PREFIX; then the uninstall removes every file and the folders the install made, and leaves
# the folders that were there before, empty or not, with what else they hold.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "install_uninstall: $*" >&2; exit 1; }
stage=$(mktemp -d)
saved=$(mktemp -d)
trap 'rm -rf "$stage" "$saved"' EXIT
prefix=/opt/veska-test

dest=$stage  # the DESTDIR
install_veska() {
  DESTDIR=$dest cmake --install "$build" --component veska --strip --prefix "$prefix" >/dev/null
}
# The manifest and the list of made folders, kept apart from the build directory's own.
keep_lists() { cp "$build/install_manifest_veska.txt" "$build/install_dirs_veska.txt" "$saved/"; }
uninstall_veska() {
  DESTDIR=$dest cmake -DMANIFEST="$saved/install_manifest_veska.txt" -P "$src/cmake/uninstall.cmake" >/dev/null
}
left() { (cd "$stage" && find . -mindepth 1 | sort | tr '\n' ' '); }

# A prefix with an empty bin/ and a share/doc/ holding a file of another program.
mkdir -p "$stage$prefix/bin" "$stage$prefix/share/doc"
touch "$stage$prefix/share/doc/other"
rm -f "$build/install_dirs_veska.txt"
install_veska
keep_lists
for f in bin/veska share/man/man1/veska.1.gz share/doc/veska/README.md.gz share/doc/veska/ANLEITUNG.md.gz; do
  [ -f "$stage$prefix/$f" ] || fail "$prefix/$f was not installed"
done
sections=$(objdump -h "$stage$prefix/bin/veska")
grep -Eq '\.debug_|\.comment|\.symtab' <<<"$sections" && fail "bin/veska is not stripped:"$'\n'"$sections"
"$stage$prefix/bin/veska" /h | grep -q "^Gebrauch: VESKA " || fail "the installed veska /h shows no usage"
gzip -t "$stage$prefix/share/doc/veska/README.md.gz" "$stage$prefix/share/doc/veska/ANLEITUNG.md.gz" \
        "$stage$prefix/share/man/man1/veska.1.gz"
uninstall_veska
expected="./opt ./opt/veska-test ./opt/veska-test/bin ./opt/veska-test/share ./opt/veska-test/share/doc ./opt/veska-test/share/doc/other "
[ "$(left)" = "$expected" ] || fail "after uninstall there is:"$'\n'"$(left)"$'\n'"instead of"$'\n'"$expected"

# A DESTDIR that does not exist yet, installed twice: the uninstall leaves nothing but the
# DESTDIR itself.
rm -rf "${stage:?}"/*
rm -f "$build/install_dirs_veska.txt"
dest=$stage/fresh
install_veska
install_veska
keep_lists
uninstall_veska
[ "$(left)" = "./fresh " ] || fail "after uninstall of a new prefix there is:"$'\n'"$(left)"
echo "install_uninstall: installed stripped below DESTDIR$prefix, and removed again with the folders it made"
