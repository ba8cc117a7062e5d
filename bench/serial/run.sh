#!/usr/bin/env bash
# The serial line: SERIAL and the emulated PC over a pty pair, waiting and moving bytes.
# $1 is the build directory; prints Markdown rows | figure | measured | anchor | target | verdict |
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../common.sh"
build=$(cd "${1:-build}" && pwd)
bench=$build/bench/serial-bench
[ -x "$bench" ] || { echo "| Serial line | $bench missing | | | not measured |"; exit 0; }
wait_s=${SERIAL_BENCH_WAIT_S:-10}
bytes=${SERIAL_BENCH_BYTES:-1048576}
unset VESKA_COM1 VESKA_COM2 VESKA_COM3 VESKA_COM4

# "wall=1.0 cpu=0.01 bytes=0" -> the field asked for
field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1"; }
mode_name() { [ "$1" = irq ] && echo "interrupt-driven" || echo "polled"; }

floor=$("$bench" idle "$wait_s")
floor_pct=$(calc "%.2f" "100 * $(field "$floor" cpu) / $(field "$floor" wall)")

for mode in polled irq; do
  r=$("$bench" wait "$mode" "$wait_s") || { echo "| Waiting ($(mode_name $mode)) | failed | | < 2 % | missed |"; continue; }
  pct=$(calc "%.2f" "100 * $(field "$r" cpu) / $(field "$r" wall)")
  echo "| Waiting ${wait_s} s for a byte that never comes ($(mode_name $mode)): CPU | $pct % of a core ($(field "$r" cpu) s) | bare poll() of 2 ms: $floor_pct % | < 2 % | $(verdict "$pct < 2") |"
done

for dir in receive send; do
  if [ "$dir" = receive ]; then
    what=received; raw=$("$bench" rawread "$bytes"); anchor="read() from the raw pty"
  else
    what=sent; raw=$("$bench" rawwrite "$bytes"); anchor="write() into the raw pty"
  fi
  raw_us=$(calc "%.3f" "1e6 * $(field "$raw" wall) / $bytes")
  for mode in polled irq; do
    r=$("$bench" "$dir" "$mode" "$bytes") || { echo "| $bytes bytes $what ($(mode_name $mode)) | failed | | < 100 µs/byte | missed |"; continue; }
    us=$(calc "%.3f" "1e6 * $(field "$r" wall) / $bytes")
    echo "| $bytes bytes $what over a pty, unpaced ($(mode_name $mode)): time per byte | $us µs (CPU $(field "$r" cpu) s) | $anchor: $raw_us µs/byte | < 100 µs/byte | $(verdict "$us < 100") |"
  done
done
