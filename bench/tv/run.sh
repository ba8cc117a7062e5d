#!/usr/bin/env bash
# Text-mode framework figures: the cost of one screen, and the CPU of a menu face that waits.
# $1 is the build directory; prints Markdown rows | figure | measured | anchor | target | verdict |
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../common.sh"
build=$(cd "${1:-build}" && pwd)
bench=$build/bench/tv/tv_bench
probe=$build/bench/tv/tv_idle_probe

# (a) one whole screen drawn and handed over
if [ -x "$bench" ]; then
  out=$("$bench")
  f=$(sed -n 's/.*frame_us=\([0-9.]*\).*/\1/p' <<<"$out")
  a=$(sed -n 's/.*anchor_us=\([0-9.]*\).*/\1/p' <<<"$out")
  echo "| (a) Text mode: drawing a whole 80 x 25 screen with a dialog and a list | $f µs ($(calc "%.1f" "$f / $a") x) | filling and handing over the cell buffer: $a µs | <= 1000 µs | $(verdict "$f <= 1000") |"
else
  echo "| (a) Text mode: drawing the screen | $bench missing | | | not measured |"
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
  echo "| (b) Text mode: CPU of the waiting menu face (message box open, 5 s) | $share % of a core | wait per round 50 ms | <= 1 % | $(verdict "$share <= 1") |"
else
  echo "| (b) Text mode: CPU while waiting | tmux or $probe missing | | | not measured |"
fi
