#!/usr/bin/env bash
# make demo: the simulated Notepad sends a small letter over a pty at 4800 baud, and
# `veska COM1 BRIEF.TXT` receives it, exactly as it would from a Notepad on a serial cable.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
letter=$here/BRIEF.TXT
size=$(stat -c %s "$letter")

echo "== The simulated Notepad sends BRIEF.TXT ($size bytes) at 4800 baud over a new pty;"
echo "== VESKA_COM1 names the pty's slave, and VESKA receives it:"
echo
cd "$work"
"$build/notepad-sim" --send "$letter" --baud 4800 2>&1 -- \
  sh -c 'echo "\$ VESKA_COM1=$VESKA_COM1 veska COM1 BRIEF.TXT"; exec "$0" COM1 BRIEF.TXT' "$build/veska"
echo
got=$(stat -c %s BRIEF.TXT)
if cmp -s -n "$size" "$letter" BRIEF.TXT && [ "$(tail -c +$((size + 1)) BRIEF.TXT | tr -d '\032' | wc -c)" -eq 0 ]; then
  echo "== BRIEF.TXT arrived: $got bytes = the $size bytes of the letter and $((got - size)) fill bytes"
  echo "== (0x1A) that fill up its last 128-byte block. The letter, shown as code page 437:"
else
  echo "== BRIEF.TXT differs from the letter sent ($got bytes)." >&2
  exit 1
fi
echo
head -c "$size" BRIEF.TXT | iconv -f CP437 -t UTF-8 | tr -d '\r' | sed 's/^/    /'
