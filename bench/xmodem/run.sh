#!/usr/bin/env bash
# XMODEM transfer figures: veska against lrzsz over ptys, unpaced and paced at 4800 baud.
# $1 is the build directory; prints Markdown rows | figure | measured | anchor | target | verdict |
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../common.sh"
build=$(cd "${1:-build}" && pwd)
veska=$build/veska
link=$build/peer-link
sim=$build/notepad-sim
for p in "$veska" "$link" "$sim"; do
  [ -x "$p" ] || { echo "| XMODEM | $p missing | | | not measured |"; exit 0; }
done
if ! command -v sx >/dev/null || ! command -v rx >/dev/null; then
  echo "| XMODEM (a)-(c) | lrzsz missing (apt-get install lrzsz) | | | not measured |"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset VESKA_COM1 VESKA_COM2 VESKA_COM3 VESKA_COM4

# Bytes without 0x1A, so that veska sends every one of them.
payload() { head -c "$1" /dev/urandom | tr '\032' '\033' > "$2"; }

# "peer-link: a exit=0 wall=1.234 user=0.010 sys=0.020" -> the field asked for
field() { sed -n "s/^peer-link: $1 .* $2=\([0-9.]*\).*/\1/p" link.err | tail -1; }
exitof() { sed -n "s/^peer-link: $1 exit=\([0-9]*\).*/\1/p" link.err | tail -1; }

run_link() { "$link" --timeout 300 --log lrzsz.log "$@" 2> link.err > link.out || true; }

# Seconds from the sender's first SOH to its EOT after `blocks` blocks, from a trace; the sender
# is end `who` (a or b) of the link.
data_phase() {
  awk -v who="$1" -v blocks="$2" '
    $1 == who { if (n == 0 && $2 != "01") next; if (n == 0) t0 = $3; if (n == blocks * 132) { if ($2 == "04") t1 = $3; exit } n++ }
    END { if (t1 > t0) printf "%.3f", (t1 - t0) / 1e6; else print "" }' "$3"
}

# (a) receive 1 MiB from sx, unpaced: veska against rx on the same link
payload 1048576 big.bin
run_link pty sx -X big.bin ++ com1 "$veska" COM1 veska.out
vw=$(field b wall); vu=$(field b user); vs=$(field b sys); vx=$(exitof b)
cmp -s big.bin <(head -c 1048576 veska.out) || vx="falsch"
run_link pty sx -X big.bin ++ sock rx -X rx.out
rw=$(field b wall); ru=$(field b user); rs=$(field b sys); rxx=$(exitof b)
if [ "$vx" = 0 ] && [ "$rxx" = 0 ]; then
  ratio=$(calc "%.2f" "$vw / $rw")
  echo "| (a) receiving 1 MiB from sx, unpaced: wall time | veska $vw s (${ratio} x) | rx $rw s | <= 1.0 x rx | $(verdict "$vw <= $rw") |"
  vc=$(calc "%.3f" "$vu + $vs"); rc=$(calc "%.3f" "$ru + $rs")
  echo "| (a) the same: CPU time (user+sys) | veska $vc s ($(calc "%.2f" "$vc / $rc") x) | rx $rc s | <= 1.5 x rx | $(verdict "$vc <= 1.5 * $rc") |"
else
  echo "| (a) receiving 1 MiB from sx | failed (veska $vx, rx $rxx) | | <= 1.0 x rx | missed |"
fi

# (b) send 256 KiB to rx, unpaced: against the floor of four 1 ms pauses per block
payload 262144 mid.bin
# rx NAKs at once and then only every 14 s: its first NAK must find veska's port open, as an
# open drops what waited before it.
run_link --stagger 300 --trace send.trace com1 "$veska" mid.bin COM1 ++ sock rx -X mid.out
sw=$(field a wall); sx_=$(exitof a)
floor=8.192
cmp -s mid.bin <(head -c 262144 mid.out) || sx_="falsch"
if [ "$sx_" = 0 ]; then
  data=$(data_phase a 2048 send.trace)
  echo "| (b) sending 256 KiB to rx, unpaced: wall time of the whole run | $sw s ($(calc "%.2f" "$sw / $floor") x) | floor 2048 x 4 ms = $floor s | <= 1.15 x floor | $(verdict "$sw <= 1.15 * $floor") |"
  echo "| (b) the same, data phase (first SOH to EOT) | ${data:-?} s ($(calc "%.2f" "${data:-0} / $floor") x) | floor $floor s | <= 1.15 x floor | $(verdict "${data:-99} <= 1.15 * $floor") |"
else
  echo "| (b) sending 256 KiB to rx | failed ($sx_) | | <= 1.15 x floor | missed |"
fi

# (c) 16 KiB each way at 480 bytes per second: data throughput against 128/133 x 480 B/s
limit=$(calc "%.2f" "128 / 133 * 480")
payload 16384 small.bin
run_link --pace 480 --trace rx.trace pty sx -X small.bin ++ com1 "$veska" COM1 small.out
t=$(data_phase a 128 rx.trace); ok=$(exitof b)
if [ "$ok" = 0 ] && [ -n "$t" ]; then
  tp=$(calc "%.1f" "16384 / $t")
  echo "| (c) receiving 16 KiB from sx at 480 B/s: throughput | $tp B/s ($(calc "%.1f" "100 * $tp / $limit") %) | limit $limit B/s | >= 97 % | $(verdict "$tp >= 0.97 * $limit") |"
else
  echo "| (c) receiving 16 KiB at 480 B/s | failed ($ok) | limit $limit B/s | >= 97 % | missed |"
fi
run_link --pace 480 --stagger 300 --trace tx.trace com1 "$veska" small.bin COM1 ++ sock rx -X small2.out
t=$(data_phase a 128 tx.trace); ok=$(exitof a)
if [ "$ok" = 0 ] && [ -n "$t" ]; then
  tp=$(calc "%.1f" "16384 / $t")
  echo "| (c) sending 16 KiB to rx at 480 B/s: throughput | $tp B/s ($(calc "%.1f" "100 * $tp / $limit") %) | limit $limit B/s | >= 97 % | $(verdict "$tp >= 0.97 * $limit") |"
else
  echo "| (c) sending 16 KiB at 480 B/s | failed ($ok) | limit $limit B/s | >= 97 % | missed |"
fi

# (e) the simulated Notepad at --baud 4800 sends 16 KiB to veska: its data phase (its own
# first SOH to its EOT, as it wrote them to its pty) against the line's limit
line=$("$sim" --send small.bin --baud 4800 -- "$veska" COM1 sim.out 2>&1 >/dev/null | grep '^notepad-sim: ' | tail -1)
tp=$(echo "$line" | sed -n 's/.*data phase [0-9.]* s (\([0-9.]*\) B\/s).*/\1/p')
if [ -n "$tp" ] && cmp -s small.bin <(head -c 16384 sim.out); then
  echo "| (e) notepad-sim --baud 4800 sending 16 KiB to veska: throughput | $tp B/s ($(calc "%.1f" "100 * $tp / $limit") %) | limit $limit B/s | >= 98 % | $(verdict "$tp >= 0.98 * $limit") |"
else
  echo "| (e) notepad-sim --baud 4800 sending 16 KiB | failed ($line) | limit $limit B/s | >= 98 % | missed |"
fi

# (d) waiting for a sender that never answers: CPU and wake-ups over WAIT_BENCH_S seconds in the
# middle of the wait, beside rx waiting the same way (rx blocks in one read)
wait_s=${WAIT_BENCH_S:-20}
# "CPU wake-ups" of the program of a link that writes its id to $1, over the middle of its wait.
waiting_figures() {
  local pidfile=$1 link_pid pid figures=""
  shift
  rm -f "$pidfile"
  run_link "$@" &
  link_pid=$!
  if pid=$(pid_from "$pidfile"); then
    sleep 2
    figures=$(wait_figures "$pid" "$wait_s")
    kill -INT "$pid" 2>/dev/null || true
  fi
  wait "$link_pid" 2>/dev/null || true
  echo "$figures"
}
read -r vcpu vwake < <(waiting_figures veska.pid com1 sh -c 'echo $$ > veska.pid; exec "$0" COM1 none.out' "$veska" ++ sock sleep 120)
read -r rcpu rwake < <(waiting_figures rx.pid pty sleep 120 ++ sock sh -c 'echo $$ > rx.pid; exec rx -X rx.out')
if [ -n "${vcpu:-}" ]; then
  echo "| (d) veska COM1 X waiting for a silent sender: CPU | $vcpu % of a core | rx -X waiting: ${rcpu:-?} % | <= 0.1 % | $(verdict "$vcpu <= 0.1") |"
  echo "| (d) the same: wake-ups per second | $vwake | rx -X waiting: ${rwake:-?} | <= 10 | $(verdict "$vwake <= 10") |"
else
  echo "| (d) waiting for a silent sender | veska did not start | | <= 0.1 %, <= 10 wake-ups/s | missed |"
fi

# (f) system calls of an unpaced send, per block (strace counts them; the 1 ms pauses are the
# four sleeps a block)
if command -v strace >/dev/null; then
  payload 65536 calls.bin
  run_link com1 strace -f -c -o calls.txt "$veska" calls.bin COM1 ++ sock rx -X calls.out
  blocks=513  # 512 blocks and the EOT
  per() { awk -v n="$1" -v b="$blocks" '$NF == n { printf "%.1f", $4 / b; found = 1 } END { if (!found) printf "0" }' calls.txt; }
  w=$(per write); z=$(per clock_nanosleep); q=$(per ppoll)
  echo "| (f) sending 64 KiB unpaced: system calls per block | $w writes, $z sleeps, $q ppolls | four 1 ms pauses a block | <= 5 writes | $(verdict "$w <= 5") |"
else
  echo "| (f) system calls per block | strace missing | | <= 5 writes | not measured |"
fi
