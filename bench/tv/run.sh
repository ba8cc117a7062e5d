#!/usr/bin/env bash
# Text-mode framework figures: the cost of one screen, and the CPU of a menu face that waits.
# $1 is the build directory; prints Markdown rows | figure | measured | anchor | target | verdict |
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bench=$build/bench/tv/tv_bench
probe=$build/bench/tv/tv_idle_probe
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo "erreicht"; else echo "verfehlt"; fi; }

# (a) one whole screen drawn and handed over
if [ -x "$bench" ]; then
  out=$("$bench")
  f=$(sed -n 's/.*frame_us=\([0-9.]*\).*/\1/p' <<<"$out")
  a=$(sed -n 's/.*anchor_us=\([0-9.]*\).*/\1/p' <<<"$out")
  echo "| (a) TV: ein ganzer Bildschirm 80 x 25 mit Dialog und Liste zeichnen | $f µs ($(calc "%.1f" "$f / $a") x) | Zellpuffer füllen und übergeben: $a µs | <= 1000 µs | $(verdict "$f <= 1000") |"
else
  echo "| (a) TV: Bildschirm zeichnen | $bench fehlt | | | nicht gemessen |"
fi

# (b) CPU while the menu face waits for a key (a message box open, nothing typed)
if [ -x "$probe" ] && command -v tmux >/dev/null; then
  work=$(mktemp -d)
  sock="veska-tv-bench-$$"
  trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
  LANG=C.UTF-8 tmux -L "$sock" -f /dev/null new-session -d -s S -x 80 -y 25 \
    "env LANG=C.UTF-8 $probe $work/out" \; set -g status off
  for _ in $(seq 100); do grep -q '^pid ' "$work/out" 2>/dev/null && break; sleep 0.05; done
  pid=$(sed -n 's/^pid //p' "$work/out")
  sleep 0.5
  ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  hz=$(getconf CLK_TCK)
  t0=$(ticks); s0=$(date +%s.%N)
  sleep 5
  t1=$(ticks); s1=$(date +%s.%N)
  share=$(calc "%.2f" "($t1 - $t0) / $hz / ($s1 - $s0) * 100")
  echo "| (b) TV: CPU der wartenden Menüoberfläche (Meldungsfenster offen, 5 s) | $share % eines Kerns | Wartezeit je Runde 50 ms | <= 1 % | $(verdict "$share <= 1") |"
else
  echo "| (b) TV: CPU beim Warten | tmux oder $probe fehlt | | | nicht gemessen |"
fi
