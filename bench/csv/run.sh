#!/usr/bin/env bash
# CSV conversion of a large address book (CSV_BENCH_MB, default 100 MiB of dBase made into CSV)
# to the Notepad's form and back, each against iconv over the same text in the same run:
# iconv -f UTF-8 -t CP437 over the CSV file, iconv -f CP437 -t UTF-8 over the Notepad-form file.
# Takes the build directory as $1; prints Markdown rows | figure | measured | anchor | target | verdict |.
set -euo pipefail
. "$(cd "$(dirname "$0")" && pwd)/../common.sh"

build=$(cd "${1:?build directory}" && pwd)
megabytes=${CSV_BENCH_MB:-100}
runs=${CSV_BENCH_RUNS:-3}
veska=$build/veska
gen=$build/bench/address-bench-gen
for tool in "$veska" "$gen" iconv /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "csv bench: $tool is missing or not built" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/veska-csv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export XDG_CONFIG_HOME="$work/config"
unset VESKA_CSV_SPALTEN VESKA_CSV_TRENNZEICHEN
# The same addresses as the dBase benchmark, as VESKA writes CSV: umlauts in UTF-8, quotes only
# where a field needs them.
"$gen" adr.dbf "$megabytes"
"$veska" adr.dbf adr.npd DBASE >/dev/null
"$veska" adr.npd adr.csv CSV >/dev/null
rm adr.dbf

measure() { best_of "$runs" "$@"; }

read -r in_iconv_s _ < <(measure /dev/null iconv -f UTF-8 -t CP437 adr.csv)
read -r out_iconv_s _ < <(measure /dev/null iconv -f CP437 -t UTF-8 adr.npd)
read -r to_s to_kb < <(measure /dev/null "$veska" adr.csv back.npd CSV)
read -r back_s back_kb < <(measure /dev/null "$veska" back.npd back.csv CSV)
same=yes
cmp -s adr.npd back.npd && cmp -s adr.csv back.csv || same=no

time_row() {
  local figure=$1 took=$2 anchor=$3 anchor_name=$4
  local ratio verdict
  ratio=$(calc "%.2f" "$took / $anchor")
  verdict=$(verdict "$ratio <= 1.0")
  [ "$same" = yes ] || verdict="wrong output"
  echo "| $figure | ${took} s (${ratio} x iconv) | $anchor_name ${anchor} s | at most 1 x iconv | $verdict |"
}
memory_row() {
  local figure=$1 kb=$2
  local mib verdict
  mib=$(calc "%.1f" "$kb / 1024")
  verdict=$(verdict "$kb < 4 * 1024")
  echo "| $figure | ${mib} MiB | - | under 4 MiB | $verdict |"
}

size=$(calc "%.0f" "$(stat -c %s adr.csv) / 1048576")
time_row "CSV: to Notepad form, ${size} MiB file" "$to_s" "$in_iconv_s" "iconv UTF-8 to CP437"
time_row "CSV: Notepad form to CSV, back again" "$back_s" "$out_iconv_s" "iconv CP437 to UTF-8"
memory_row "CSV: peak memory, CSV to Notepad form" "$to_kb"
memory_row "CSV: peak memory, Notepad form to CSV" "$back_kb"
