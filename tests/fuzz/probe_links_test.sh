#!/bin/sh
# A clang that compiles a fuzz target but cannot link one (its fuzzer runtime is not installed)
# is passed over: fuzz/run.sh skips the targets with exit code 77 and says why, and the fuzz
# project's own configuration stops with the reason instead of failing at the first link.
#
#   probe_links_test.sh SOURCE_DIR SCRATCH_DIR
set -u
src=$1
scratch=$2
real=$(command -v clang++) || { echo "no clang++ to wrap" >&2; exit 77; }
rm -rf "$scratch"
mkdir -p "$scratch/bin"
cat >"$scratch/bin/clang++" <<WRAP
#!/bin/sh
# clang without libFuzzer's runtime: compiling works, linking a fuzzer does not.
links=1
fuzzer=0
for a in "\$@"; do
  case "\$a" in
    -c) links=0 ;;
    *fuzzer-no-link*) ;;
    -fsanitize=*fuzzer*) fuzzer=1 ;;
  esac
done
if [ \$links = 1 ] && [ \$fuzzer = 1 ]; then
  echo "/usr/bin/ld: cannot find libclang_rt.fuzzer-x86_64.a: No such file or directory" >&2
  exit 1
fi
exec "$real" "\$@"
WRAP
chmod +x "$scratch/bin/clang++"
for name in clang++-15 clang++-16; do ln -s clang++ "$scratch/bin/$name"; done

fail=0
# refused WHAT FILE REASON: the attempt, whose output is in FILE, must have said REASON (CMake
# wraps its messages, so the lines are joined first).
refused() {
  tr -s ' \n' '  ' <"$2" | grep -qF "$3" && return 0
  echo "$1 without saying why:" >&2
  cat "$2" >&2
  fail=1
}

PATH="$scratch/bin:$PATH" "$src/fuzz/run.sh" "$scratch/run" build 2>"$scratch/run.err"
rc=$?
if [ $rc -ne 77 ]; then
  echo "fuzz/run.sh took a clang that cannot link a fuzzer: exit code $rc, not 77" >&2
  cat "$scratch/run.err" >&2
  fail=1
else
  refused "fuzz/run.sh skipped the targets" "$scratch/run.err" "fuzz: skipped, no clang that links a libFuzzer target"
fi

if cmake -S "$src/fuzz" -B "$scratch/configure" -DCMAKE_CXX_COMPILER="$scratch/bin/clang++" \
     >"$scratch/configure.out" 2>&1; then
  echo "the fuzz project configured with a clang that cannot link a fuzzer" >&2
  fail=1
else
  refused "the fuzz project stopped" "$scratch/configure.out" "cannot link a libFuzzer target"
fi
[ $fail -eq 0 ] && [ -z "${KEEP:-}" ] && rm -rf "$scratch"
exit $fail
