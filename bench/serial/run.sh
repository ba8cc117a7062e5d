#!/usr/bin/env bash
# The serial line: SERIAL and the emulated PC over a pty pair, waiting and moving bytes.
# $1 is the build directory; prints Markdown rows | figure | measured | anchor | target | verdict |
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bench=$build/bench/serial-bench
[ -x "$bench" ] || { echo "| Serielle Leitung | $bench fehlt | | | nicht gemessen |"; exit 0; }
wait_s=${SERIAL_BENCH_WAIT_S:-10}
bytes=${SERIAL_BENCH_BYTES:-1048576}
unset VESKA_COM1 VESKA_COM2 VESKA_COM3 VESKA_COM4

# "wall=1.0 cpu=0.01 bytes=0" -> the field asked for
field() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" <<<"$1"; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo "erreicht"; else echo "verfehlt"; fi; }
mode_name() { [ "$1" = irq ] && echo "interruptgesteuert" || echo "gepollt"; }

floor=$("$bench" idle "$wait_s")
floor_pct=$(calc "%.2f" "100 * $(field "$floor" cpu) / $(field "$floor" wall)")

for mode in polled irq; do
  r=$("$bench" wait "$mode" "$wait_s") || { echo "| Warten ($(mode_name $mode)) | fehlgeschlagen | | < 2 % | verfehlt |"; continue; }
  pct=$(calc "%.2f" "100 * $(field "$r" cpu) / $(field "$r" wall)")
  echo "| Warten ${wait_s} s auf ein Byte, das nie kommt ($(mode_name $mode)): CPU | $pct % eines Kerns ($(field "$r" cpu) s) | bloßes poll() von 2 ms: $floor_pct % | < 2 % | $(verdict "$pct < 2") |"
done

for dir in receive send; do
  if [ "$dir" = receive ]; then
    what=empfangen; raw=$("$bench" rawread "$bytes"); anchor="read() vom rohen pty"
  else
    what=senden; raw=$("$bench" rawwrite "$bytes"); anchor="write() in den rohen pty"
  fi
  raw_us=$(calc "%.3f" "1e6 * $(field "$raw" wall) / $bytes")
  for mode in polled irq; do
    r=$("$bench" "$dir" "$mode" "$bytes") || { echo "| $bytes Bytes $what ($(mode_name $mode)) | fehlgeschlagen | | < 100 µs/Byte | verfehlt |"; continue; }
    us=$(calc "%.3f" "1e6 * $(field "$r" wall) / $bytes")
    echo "| $bytes Bytes über pty $what, ungebremst ($(mode_name $mode)): Zeit je Byte | $us µs (CPU $(field "$r" cpu) s) | $anchor: $raw_us µs/Byte | < 100 µs/Byte | $(verdict "$us < 100") |"
  done
done
