#!/usr/bin/env bash
# Local address conversion of a generated dBase file (ADDRESS_BENCH_MB, default 100 MiB) to the
# Notepad's form and back, against iconv -f CP437 -t UTF-8 over the same file in the same run.
# Takes the build directory as $1; prints Markdown rows | figure | measured | anchor | target | verdict |.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../common.sh"

build=$(cd "${1:?build directory}" && pwd)
megabytes=${ADDRESS_BENCH_MB:-100}
runs=${ADDRESS_BENCH_RUNS:-3}
veska=$build/veska
gen=$build/bench/address-bench-gen
for tool in "$veska" "$gen"; do
  [ -x "$tool" ] || { echo "address bench: $tool is not built" >&2; exit 1; }
done
for tool in iconv /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "address bench: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veska-address-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$gen" adr.dbf "$megabytes"

measure() { best_of "$runs" "$@"; }

read -r iconv_s iconv_kb < <(measure adr.utf8 iconv -f CP437 -t UTF-8 adr.dbf)
read -r to_s to_kb < <(measure /dev/null "$veska" adr.dbf adr.npd DBASE)
read -r back_s back_kb < <(measure /dev/null "$veska" adr.npd back.dbf DBASE)
same=yes
cmp -s adr.dbf back.dbf || same=no

time_row() {
  local figure=$1 took=$2
  local ratio verdict
  ratio=$(awk -v a="$took" -v b="$iconv_s" 'BEGIN { printf "%.2f", a / b }')
  verdict=$(awk -v r="$ratio" 'BEGIN { print (r <= 2.0) ? "met" : "missed" }')
  [ "$same" = yes ] || verdict="wrong output"
  echo "| $figure | ${took} s (${ratio} x iconv) | iconv ${iconv_s} s | at most 2 x iconv | $verdict |"
}
memory_row() {
  local figure=$1 kb=$2
  local mib verdict
  mib=$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')
  verdict=$(awk -v k="$kb" 'BEGIN { print (k < 8 * 1024) ? "met" : "missed" }')
  echo "| $figure | ${mib} MiB | iconv $(awk -v k="$iconv_kb" 'BEGIN { printf "%.1f", k / 1024 }') MiB | under 8 MiB | $verdict |"
}

time_row "Address: dBase to Notepad form, ${megabytes} MiB file" "$to_s"
time_row "Address: Notepad form to dBase, back again" "$back_s"
memory_row "Address: peak memory, dBase to Notepad form" "$to_kb"
memory_row "Address: peak memory, Notepad form to dBase" "$back_kb"
