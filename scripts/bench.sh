#!/usr/bin/env bash
# Runs every benchmark area (bench/*/run.sh) and writes BENCHMARKS.md's table.
# Each run.sh gets the build directory as $1 and prints Markdown table rows:
#   | figure | measured | anchor (measured in the same run) | target | verdict |
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
rows=$(mktemp)
for run in "$root"/bench/*/run.sh; do
  [ -x "$run" ] || continue
  echo "== $(basename "$(dirname "$run")")" >&2
  "$run" "$build" | tee -a "$rows"
done
{
  echo "# Benchmarks"
  echo
  echo "Written by \`make bench\` on $(date -u +%Y-%m-%d) ($(nproc) cores). Every figure stands beside an"
  echo "anchor measured in the same run, so the ratio holds across machines; how to read each figure is"
  echo "in the notes below the table."
  echo
  echo "| figure | measured | anchor | target | verdict |"
  echo "|---|---|---|---|---|"
  cat "$rows"
  echo
  for notes in "$root"/bench/*/NOTES.md; do
    [ -f "$notes" ] && { cat "$notes"; echo; }
  done
} > "$root/BENCHMARKS.md"
rm -f "$rows"
echo "BENCHMARKS.md written." >&2
