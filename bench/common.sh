# Helpers shared by the bench/*/run.sh scripts (sourced).
#   calc FORMAT EXPR   prints EXPR (awk arithmetic) in FORMAT
#   verdict EXPR       "met" when EXPR (awk) holds, else "missed"
#   best_of RUNS OUT CMD...   the best wall time in seconds and the largest peak resident size
#                      in KiB of CMD over RUNS runs, its standard output to OUT (GNU time forks
#                      from a small process, so the peak is the program's own)
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo "met"; else echo "missed"; fi; }
best_of() {
  local runs=$1 out=$2
  shift 2
  local best="" peak=0 t kb
  for _ in $(seq "$runs"); do
    read -r t kb < <(/usr/bin/time -f "%e %M" "$@" 2>&1 >"$out" | tail -1)
    best=$(awk -v a="$t" -v b="${best:-$t}" 'BEGIN { print (a < b) ? a : b }')
    [ "$kb" -gt "$peak" ] && peak=$kb
  done
  echo "$best $peak"
}
