#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs
# them, each for a bounded time, all at once.
#
#   fuzz/run.sh BUILD_DIR build              configure and build only
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]  build, then run each target (default: all)
#   fuzz/run.sh BUILD_DIR --runs N [TARGET...] the same for N inputs each, from a fixed seed
#
# Each run starts from the seeds in fuzz/corpus/TARGET and replays every kept finding in
# fuzz/regressions/TARGET; new inputs go to BUILD_DIR/corpus/TARGET, findings to
# BUILD_DIR/findings/TARGET. A run of N inputs (the test suite's) starts from the seeds and the
# findings only, with a corpus of its own that starts empty, so it does the same every time. One line per target tells runs, speed and the verdict. The exit code
# is 0 when every target ran clean, 1 after a finding, 77 when no clang can build a target.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
targets_all=(desktop_reader csv_reader vcard_reader notepad_reader receive_record input_decoder)

[ $# -ge 2 ] || { echo "usage: $0 BUILD_DIR (build | SECONDS [TARGET...])" >&2; exit 2; }
build=$1
what=$2
shift 2

# A clang that builds a fuzz target: a tiny one is compiled and linked with libFuzzer and the
# sanitizers, as the targets are, so that a clang without its fuzzer runtime (libclang-rt-N-dev)
# is passed over here rather than failing the build.
find_clang() {
  local probe
  probe=$(mktemp -d)
  printf '%s\n' '#include <cstddef>' '#include <cstdint>' '#include <span>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {' \
    '  return int(std::span<const uint8_t>(data, size).size() & 0);' '}' > "$probe/p.cpp"
  for cxx in clang++-16 clang++-15 clang++; do
    if command -v "$cxx" >/dev/null &&
       "$cxx" -std=c++20 -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" 2>/dev/null; then
      rm -rf "$probe"
      echo "$cxx"
      return 0
    fi
  done
  rm -rf "$probe"
  return 1
}

if ! cxx=$(find_clang); then
  echo "fuzz: skipped, no clang that links a libFuzzer target with the sanitizers" \
       "(scripts/install-deps.sh test installs clang and its runtime)" >&2
  exit 77
fi

mkdir -p "$build"
build=$(cd "$build" && pwd)
# Several test runs may ask for the build at once; one builds, the others wait for it.
(
  flock 9
  cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
  cmake --build "$build" -j "$(nproc)" >/dev/null
) 9>"$build/.build.lock"
[ "$what" = build ] && exit 0

if [ "$what" = --runs ]; then
  [ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR --runs N [TARGET...]" >&2; exit 2; }
  runs_asked=$1
  shift
  bound=(-runs="$runs_asked" -seed=1)
  told="$runs_asked inputs"
else
  bound=(-max_total_time="$what")
  told="$what s"
fi
[ $# -gt 0 ] && targets=("$@") || targets=("${targets_all[@]}")
symbolizer=$(command -v llvm-symbolizer || true)

run_one() {
  local t=$1 log="$build/$1.log"
  local corpus="$build/corpus/$t"
  [ -n "${runs_asked:-}" ] && { corpus="$build/corpus-of-a-counted-run/$t"; rm -rf "$corpus"; }
  mkdir -p "$corpus" "$build/findings/$t"
  local dirs=("$corpus" "$here/corpus/$t")
  [ -d "$here/regressions/$t" ] && dirs+=("$here/regressions/$t")
  local rc=0
  ASAN_SYMBOLIZER_PATH=$symbolizer ASAN_OPTIONS=detect_leaks=1 \
    "$build/$t" "${bound[@]}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" "${dirs[@]}" >"$log" 2>&1 || rc=$?
  local runs speed
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $t clean, ${runs:-0} runs (bound: $told, ${speed:-0}/s)"
  else
    echo "fuzz: $t FINDING after ${runs:-0} runs, see $log and $build/findings/$t/"
    grep -m1 -E 'ERROR|SUMMARY' "$log" || true
  fi
  return "$rc"
}

pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit "$failed"
