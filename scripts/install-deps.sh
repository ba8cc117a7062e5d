#!/usr/bin/env bash
# Installs what VESKA's build, tests and tools need, from Debian's packages.
# As root it runs apt-get; otherwise it prints the one line to run.
set -euo pipefail

packages=(
  build-essential cmake g++ pkg-config
  libncurses-dev            # ncursesw for the menu face
  googletest libgtest-dev libgmock-dev
  lrzsz                     # sx and rx: real XMODEM peers for the tests
  tmux                      # a real terminal for the menu face's tests
  x11-utils xfonts-encodings locales  # luit (with its line-drawing set) and a Latin-1 locale:
                            # a terminal that is not UTF-8
  clang libclang-rt-14-dev  # libFuzzer with the sanitizers
  clang-16 libclang-rt-16-dev  # the fuzz targets: std::source_location needs clang 15 or later
  python3
  time                      # GNU time: peak memory in the benchmarks
  dpkg-dev                  # dpkg-shlibdeps: the Debian package's dependencies (make package)
)

# The locale of a Latin-1 terminal, for the tests of a character set that is not UTF-8.
latin1_locale() {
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
