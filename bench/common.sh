# Helpers shared by the bench/*/run.sh scripts (sourced).
#   calc FORMAT EXPR   prints EXPR (awk arithmetic) in FORMAT
#   verdict EXPR       "met" when EXPR (awk) holds, else "missed"
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "missed"; fi; }
#   wait_figures PID SECONDS   "CPU-percent wake-ups-per-second" of a running process over SECONDS:
#                              CPU from /proc/PID/schedstat (nanoseconds on a CPU), wake-ups as
#                              its context switches (each time it blocked and was woken, or was
#                              put off the CPU)
wait_figures() {
  local pid=$1 seconds=$2 c0 c1 s0 s1 t0 t1
  switches() { awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }' "/proc/$pid/status"; }
  c0=$(cut -d' ' -f1 "/proc/$pid/schedstat"); s0=$(switches); t0=$EPOCHREALTIME
  sleep "$seconds"
  c1=$(cut -d' ' -f1 "/proc/$pid/schedstat"); s1=$(switches); t1=$EPOCHREALTIME
  awk -v c="$((c1 - c0))" -v s="$((s1 - s0))" -v t0="$t0" -v t1="$t1" \
    'BEGIN { w = t1 - t0; printf "%.3f %.1f\n", 100 * c / 1e9 / w, s / w }'
}
# The number in FILE once it is there (a process that wrote its own id), within ten seconds.
pid_from() {
  local i
  for i in $(seq 200); do [ -s "$1" ] && { cat "$1"; return 0; }; sleep 0.05; done
  return 1
}
