#!/usr/bin/env bash
# debian/control's Build-Depends against what scripts/install-deps.sh installs for the suite: the
# same packages, except those that Debian's build has anyway (build-essential: make, g++,
# dpkg-dev), debhelper (named as debhelper-compat) and lintian (only the package check uses it,
# and the package's own build leaves that check out). A tool added for the suite without its
# Build-Depends, or the other way round, fails here.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
implied=(make g++ dpkg-dev debhelper lintian)

wanted=$("$src/scripts/install-deps.sh" --list test | grep -v -x -F "${implied[@]/#/-e}" | sort)
declared=$(sed -n '/^Build-Depends:/,/^[A-Z]/p' "$src/debian/control" | sed -e 's/^Build-Depends://' -e '/^[A-Z]/d' |
             tr ',' '\n' | sed -e 's/[(<].*//' -e 's/[[:space:]]//g' | grep -v -x -e '' -e debhelper-compat | sort)
if [ "$wanted" != "$declared" ]; then
  echo "build_depends: Build-Depends and install-deps.sh's test packages differ:" >&2
  diff <(echo "$wanted") <(echo "$declared") | sed -n 's/^[<>]/&/p' | sed -e 's/^</  install-deps.sh only:/' -e 's/^>/  Build-Depends only:/' >&2
  exit 1
fi
echo "build_depends: debian/control builds with every package the suite needs"
