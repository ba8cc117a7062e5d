#!/usr/bin/env bash
# The layering check must fail when a module includes a header from above it: a copy of src/ in
# which the serial driver includes the menu face, and one in which the table gains a cycle.
set -euo pipefail
check=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -r "$src" "$work/upward"
printf '#include "ui/menu_app.h"\n' >> "$work/upward/serial/serial.cpp"
if out=$(python3 "$check" "$work/upward"); then
  echo "an upward include passed the check"; exit 1
fi
grep -q 'serial/serial.cpp:.*serial includes "ui/menu_app.h" of ui_menu_app' <<<"$out" || { echo "$out"; exit 1; }

cp -r "$src" "$work/cycle"
sed -i 's/^\(platform_core  *platform\/core\/  *\).*$/\1platform_dos/' "$work/cycle/layers.txt"
if out=$(python3 "$check" "$work/cycle"); then
  echo "a cycle in the table passed the check"; exit 1
fi
grep -q 'a cycle' <<<"$out" || { echo "$out"; exit 1; }
echo "upward include and cycle both refused"
