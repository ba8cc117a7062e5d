#!/usr/bin/env bash
# Installs what a target of VESKA needs, from Debian's packages, and nothing more:
#
#   scripts/install-deps.sh program   build the program, its package and the demo (make demo,
#                                     make demo-menu, make package, make install)
#   scripts/install-deps.sh test      the above, and what the test suite runs (make test)
#   scripts/install-deps.sh bench     the program, and what the benchmarks measure against
#   scripts/install-deps.sh --list TARGET   only print the packages TARGET needs
#
# As root it runs apt-get; otherwise it prints the one line to run.
set -euo pipefail

# One table: each package and the targets that need it.
table=(
  "cmake                 program test bench"
  "make                  program test bench"
  "g++                   program test bench"
  "pkg-config            program test bench"
  "libncurses-dev        program test bench"  # ncursesw for the menu face
  "dpkg-dev              program test bench"  # dpkg-buildflags (hardening), dpkg-buildpackage (make package)
  "debhelper             program test"        # debian/rules: dh and its CMake build (make package)
  "googletest            test"
  "libgtest-dev          test"
  "libgmock-dev          test"
  "lrzsz                 test bench"          # sx and rx: real XMODEM peers
  "tmux                  test bench"          # a real terminal for the menu face
  "screen                test"                # GNU screen: Esc and its eight colours
  "clang                 test"                # the fuzz targets, and CI's clang build
  "libclang-rt-14-dev    test"                # libFuzzer with the sanitizers
  "python3               test"                # the layering check, the CSV round trip
  "python3-xmodem        test"                # a second XMODEM peer for the soak's hunt
  "python3-vobject       test"                # an independent reader of the vCards VESKA writes
  "lintian               test"                # the package check
  "mandoc                test"                # the man page's lint
  "x11-utils             test"                # luit: a terminal that is not UTF-8
  "xfonts-encodings      test"                # luit's line-drawing set
  "locales               test"                # a Latin-1 locale for that terminal
  "time                  bench"               # GNU time: peak memory
)

list=false
if [ "${1:-}" = --list ]; then
  list=true
  shift
fi
target=${1:-test}
case "$target" in
  program|test|bench) ;;
  *) echo "install-deps: unknown target '$target' (program, test or bench)" >&2; exit 2 ;;
esac

packages=()
for row in "${table[@]}"; do
  read -r name targets <<<"$row"
  [[ " $targets " == *" $target "* ]] && packages+=("$name")
done
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# The locale of a Latin-1 terminal, for the tests of a character set that is not UTF-8.
latin1_locale() {
  [ "$target" = test ] || return 0
  locale -a 2>/dev/null | grep -qix 'de_DE.iso88591' && return 0
  [ "$(id -u)" -eq 0 ] && localedef -i de_DE -c -f ISO-8859-1 de_DE.ISO-8859-1 2>/dev/null || true
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  latin1_locale
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  latin1_locale
else
  echo "Es fehlen Pakete. Bitte einmal ausführen:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
