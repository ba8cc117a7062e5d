#!/usr/bin/env bash
# Local address conversion of every kind, both ways, on a generated address book of
# ADDRESS_BENCH_MB (default 100 MiB), against iconv -f CP437 -t UTF-8 and cat over the same input
# file in the same rounds. Takes the build directory as $1; prints Markdown rows
# | figure | measured | anchor | target | verdict |.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../common.sh"

build=$(cd "${1:?build directory}" && pwd)
megabytes=${ADDRESS_BENCH_MB:-100}
rounds=${ADDRESS_BENCH_ROUNDS:-5}
veska=$build/veska
gen=$build/bench/address-bench-gen
for tool in "$veska" "$gen"; do
  [ -x "$tool" ] || { echo "address bench: $tool is not built" >&2; exit 1; }
done
for tool in iconv /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "address bench: $tool is missing" >&2; exit 1; }
done

# On a RAM disk where there is one, so that the figures are the programs' and not the disk's.
base=${TMPDIR:-/tmp}
[ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
work=$(mktemp -d "$base/veska-address-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# CSV as VESKA writes and reads it by default: no column choice or separator of the user's.
export XDG_CONFIG_HOME="$work/config"
unset VESKA_CSV_SPALTEN VESKA_CSV_TRENNZEICHEN
"$gen" adr.dbf "$megabytes"
"$veska" adr.dbf adr.npd DBASE >/dev/null

# Every kind, with the keyword that names it; its file is made from the Notepad form.
kinds=(DBASE WORD LOCOSCRIPT KANVERO CSV)
declare -A title=([DBASE]=dBase [WORD]=Word/Works [LOCOSCRIPT]=LocoScript [KANVERO]=Kanvero [CSV]=CSV)
for k in "${kinds[@]}"; do
  [ "$k" = DBASE ] && cp adr.dbf adr.DBASE || "$veska" adr.npd "adr.$k" "$k" >/dev/null
done

# "seconds peak-KiB" of one run of a command whose standard output goes to $1: the wall time
# to the microsecond (GNU time's own has hundredths), the peak resident size from GNU time,
# which forks from a small process, so the peak is the program's own.
run_once() {
  local out=$1 start end kb
  shift
  start=$EPOCHREALTIME
  kb=$(/usr/bin/time -f "%M" "$@" 2>&1 >"$out" | tail -1)
  end=$EPOCHREALTIME
  echo "$(calc "%.4f" "$end - $start") $kb"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

peak=0
peak_cat=0
# One conversion: in every round veska, iconv and cat over the same input, one after the other;
# the figure is the median of the rounds' ratios to iconv.
measure() {
  local figure=$1 input=$2 output=$3 kind=$4
  local ratios="" times="" iconvs="" cats="" t kb ti tc kbc
  for _ in $(seq "$rounds"); do
    read -r t kb < <(run_once /dev/null "$veska" "$input" "$output" "$kind")
    read -r ti _ < <(run_once adr.utf8 iconv -f CP437 -t UTF-8 "$input")
    read -r tc kbc < <(run_once adr.copy cat "$input")
    ratios+="$(calc "%.3f" "$t / ($ti > 0 ? $ti : 0.01)")"$'\n'
    times+="$t"$'\n'; iconvs+="$ti"$'\n'; cats+="$tc"$'\n'
    [ "$kb" -gt "$peak" ] && peak=$kb
    [ "$kbc" -gt "$peak_cat" ] && peak_cat=$kbc
  done
  local ratio took iconv_s cat_s
  ratio=$(median <<<"$ratios"); took=$(median <<<"$times"); iconv_s=$(median <<<"$iconvs"); cat_s=$(median <<<"$cats")
  echo "| Address: $figure | $(calc "%.3f" "$took") s ($(calc "%.2f" "$ratio") x iconv) | iconv $(calc "%.3f" "$iconv_s") s, cat $(calc "%.3f" "$cat_s") s | <= 1.0 x iconv | $(verdict "$ratio <= 1.0") |"
}

for k in "${kinds[@]}"; do
  measure "${title[$k]} to Notepad form, ${megabytes} MiB" "adr.$k" back.npd "$k"
  measure "Notepad form to ${title[$k]}" adr.npd "back.$k" "$k"
done
# The files must come back byte for byte: dBase from the Notepad form, the Notepad form from CSV.
wrong=""
"$veska" adr.npd back.dbf DBASE >/dev/null
cmp -s adr.dbf back.dbf || wrong+=" dBase"
"$veska" adr.CSV back.npd CSV >/dev/null 2>&1
cmp -s adr.npd back.npd || wrong+=" CSV"
mib() { calc "%.1f" "$1 / 1024"; }
memory_verdict=$(verdict "$peak < 4 * 1024")
[ -z "$wrong" ] || memory_verdict="wrong output (there and back:$wrong)"
echo "| Address: peak memory, the largest of the $(( ${#kinds[@]} * 2 )) conversions | $(mib "$peak") MiB ($(calc "%.1f" "$peak / ($peak_cat > 0 ? $peak_cat : 1)") x cat) | cat $(mib "$peak_cat") MiB | under 4 MiB | $memory_verdict |"
