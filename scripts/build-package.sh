#!/usr/bin/env bash
# Builds the Debian package from debian/ the way Debian does (dpkg-buildpackage -us -uc -b),
# without the suite (nocheck), in a copy of this tree: OUT/veska holds the copy, and
# dpkg-buildpackage writes the .deb beside it, OUT/veska_<version>_<arch>.deb (with its
# -dbgsym package, .buildinfo and .changes). Prints the .deb's path.
#
#   scripts/build-package.sh OUT
#
# The copy holds the files git knows and the new ones it does not ignore, as they are in the
# working tree (without git, every file outside the build folders), so that the package is
# built from the sources alone and not from a build folder of the tree.
set -euo pipefail
out=${1:?usage: build-package.sh OUT}
src=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "build-package: $*" >&2; exit 1; }

rm -rf "$out"
mkdir -p "$out/veska"
out=$(cd "$out" && pwd)
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$out/veska"
else
  (cd "$src" && tar --exclude='./build*' --exclude=./debian/.debhelper -cf - .) | tar -xf - -C "$out/veska"
fi

log=$out/dpkg-buildpackage.log
(cd "$out/veska" &&
   DEB_BUILD_OPTIONS="nocheck parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -b -Pnocheck >"$log" 2>&1) ||
  { tail -n 40 "$log" >&2; fail "dpkg-buildpackage failed (the whole log: $log)"; }
debs=("$out"/veska_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single veska_<version>_<arch>.deb in $out"
echo "${debs[0]}"
