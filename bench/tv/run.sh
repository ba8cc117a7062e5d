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

# (b) CPU and wake-ups while a menu face waits for a key: the framework's probe with a message
# box open, and veska's own menu face (its first screen), nothing typed
idle_s=${TV_BENCH_IDLE_S:-10}
if command -v tmux >/dev/null; then
  work=$(mktemp -d)
  sock="veska-tv-bench-$$"
  trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
  idle_row() {
    local figure=$1 command=$2 pid cpu wake
    LANG=C.UTF-8 tmux -L "$sock" -f /dev/null new-session -d -s S -x 80 -y 25 "cd $work && exec env LANG=C.UTF-8 $command" \; set -g status off
    sleep 1
    pid=$(tmux -L "$sock" display-message -p -t S '#{pane_pid}')
    read -r cpu wake < <(wait_figures "$pid" "$idle_s")
    tmux -L "$sock" kill-server 2>/dev/null || true
    sleep 0.5
    echo "| (b) Text mode: $figure, ${idle_s} s: CPU | $cpu % of a core ($wake wake-ups a second) | | <= 0.05 % | $(verdict "$cpu <= 0.05") |"
  }
  [ -x "$probe" ] && idle_row "the framework waiting (message box open)" "$probe $work/out"
  [ -x "$build/veska" ] && idle_row "veska's menu face waiting" "$build/veska"
else
  echo "| (b) Text mode: CPU while waiting | tmux missing | | <= 0.05 % | not measured |"
fi
