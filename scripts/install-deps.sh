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
  clang libclang-rt-14-dev  # libFuzzer with the sanitizers
  clang-16 libclang-rt-16-dev  # the fuzz targets: std::source_location needs clang 15 or later
  python3
  time                      # GNU time: peak memory in the benchmarks
  dpkg-dev                  # dpkg-shlibdeps: the Debian package's dependencies (make package)
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Es fehlen Pakete. Bitte einmal ausführen:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
