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

# The paced rows (b), (c), (e) run veska and lrzsz on the same line: peer-link passes 480 bytes a
# second each way, every byte its character time (the first after a quiet moment too).
limit=$(calc "%.2f" "128 / 133 * 480")
payload 2048 letter.bin
payload 16384 small.bin

# "wall" of end $1 of the last link, or "" when it failed or its data did not arrive whole.
wall_if() { [ "$(exitof "$1")" = 0 ] && cmp -s "$2" <(head -c "$(stat -c %s "$2")" "$3") && field "$1" wall; }

# (b) sending at 480 B/s to rx started first (as README and the menu face ask: the receiver's
# NAK already waits when the sender opens its port): the sender's wall time, veska beside sx.
send_row() {
  local what=$1 file=$2 target=$3 vw sw
  rm -f out.v out.s
  run_link --pace 480 --stagger 300 sock rx -X out.v ++ com1 "$veska" "$file" COM1
  vw=$(wall_if b "$file" out.v || true)
  run_link --pace 480 --stagger 300 sock rx -X out.s ++ pty sx -X "$file"
  sw=$(wall_if b "$file" out.s || true)
  if [ -n "$vw" ] && [ -n "$sw" ]; then
    echo "| (b) $what to rx started first, 480 B/s: the sender's wall time | veska $vw s ($(calc "%.2f" "$vw / $sw") x) | sx $sw s | <= $target x sx | $(verdict "$vw <= $target * $sw") |"
  else
    echo "| (b) $what to rx started first, 480 B/s | failed (veska ${vw:-failed}, sx ${sw:-failed}) | | <= $target x sx | missed |"
  fi
}
send_row "sending a 2 KiB letter" letter.bin 1.1
send_row "sending 16 KiB" small.bin 1.02

# (c) receiving from sx at 480 B/s: the receiver's wall time, veska beside rx (rx waits a second
# before it acknowledges the EOT; veska asks the EOT again with NAK and takes the second one),
# and the data throughput of both from the relay's trace.
receive_row() {
  local what=$1 file=$2 target=$3 vw rw vt rt blocks
  blocks=$(( $(stat -c %s "$file") / 128 ))
  rm -f out.v out.r
  run_link --pace 480 --stagger 300 --trace v.trace pty sx -X "$file" ++ com1 "$veska" COM1 out.v
  vw=$(wall_if b "$file" out.v || true); vt=$(data_phase a "$blocks" v.trace)
  run_link --pace 480 --stagger 300 --trace r.trace pty sx -X "$file" ++ sock rx -X out.r
  rw=$(wall_if b "$file" out.r || true); rt=$(data_phase a "$blocks" r.trace)
  if [ -n "$vw" ] && [ -n "$rw" ]; then
    echo "| (c) receiving $what from sx, 480 B/s: the receiver's wall time | veska $vw s ($(calc "%.2f" "$vw / $rw") x) | rx $rw s | <= $target x rx | $(verdict "$vw <= $target * $rw") |"
  else
    echo "| (c) receiving $what from sx, 480 B/s | failed (veska ${vw:-failed}, rx ${rw:-failed}) | | <= $target x rx | missed |"
  fi
  if [ "$blocks" -ge 128 ] && [ -n "$vt" ] && [ -n "$rt" ]; then
    local vp rp
    vp=$(calc "%.1f" "$(stat -c %s "$file") / $vt"); rp=$(calc "%.1f" "$(stat -c %s "$file") / $rt")
    echo "| (c) the same: data throughput (first SOH to EOT) | veska $vp B/s ($(calc "%.1f" "100 * $vp / $limit") % of $limit) | rx $rp B/s ($(calc "%.1f" "100 * $rp / $limit") %) | >= 99 % of the limit | $(verdict "$vp >= 0.99 * $limit") |"
  fi
}
receive_row "a 2 KiB letter" letter.bin 0.9
receive_row "16 KiB" small.bin 0.99

# (e) the simulated Notepad at --baud 4800 (every byte its character time, both ways) sends
# 16 KiB: its own data phase (first SOH to EOT), to veska and, on the same simulated line, to rx.
sim_throughput() {
  local out=$1 line
  shift
  line=$("$sim" --send small.bin --baud 4800 -- "$@" 2>&1 >/dev/null | grep '^notepad-sim: ' | tail -1)
  cmp -s small.bin <(head -c 16384 "$out") || return 0
  echo "$line" | sed -n 's/.*data phase [0-9.]* s (\([0-9.]*\) B\/s).*/\1/p'
}
rm -f sim.out simrx.out
vt=$(sim_throughput sim.out "$veska" COM1 sim.out)
rt=$(sim_throughput simrx.out sh -c 'stty raw -echo < "$VESKA_COM1"; exec rx -X simrx.out < "$VESKA_COM1" > "$VESKA_COM1" 2>/dev/null')
if [ -n "$vt" ] && [ -n "$rt" ]; then
  echo "| (e) notepad-sim --baud 4800 sending 16 KiB: throughput | veska $vt B/s ($(calc "%.1f" "100 * $vt / $limit") % of $limit) | rx $rt B/s ($(calc "%.1f" "100 * $rt / $limit") %) | >= 99 % of the limit | $(verdict "$vt >= 0.99 * $limit") |"
else
  echo "| (e) notepad-sim --baud 4800 sending 16 KiB | failed (veska ${vt:-failed}, rx ${rt:-failed}) | | >= 99 % of the limit | missed |"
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

# (f) system calls of a send at 480 B/s, per block (strace counts them; the 1 ms pauses are the
# four sleeps a block). A send waits for each answer until its block can have crossed, so it
# is measured on a paced line.
if command -v strace >/dev/null; then
  run_link --pace 480 --stagger 300 sock rx -X calls.out ++ com1 strace -f -c -o calls.txt "$veska" small.bin COM1
  blocks=129  # 128 blocks and the EOT
  per() { awk -v n="$1" -v b="$blocks" '$NF == n { printf "%.1f", $4 / b; found = 1 } END { if (!found) printf "0" }' calls.txt; }
  w=$(per write); z=$(per clock_nanosleep); q=$(per ppoll)
  if cmp -s small.bin <(head -c 16384 calls.out); then
    echo "| (f) sending 16 KiB at 480 B/s: system calls per block | $w writes, $z sleeps, $q ppolls | four 1 ms pauses a block | <= 5 writes | $(verdict "$w <= 5") |"
  else
    echo "| (f) sending 16 KiB at 480 B/s under strace | failed | | <= 5 writes | missed |"
  fi
else
  echo "| (f) system calls per block | strace missing | | <= 5 writes | not measured |"
fi
