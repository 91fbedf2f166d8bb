#!/bin/sh
# Processing calls nothing: the block kernels' object files may reference
# no outside symbol at all (no memset or memcpy a compiler made from a loop,
# no runtime helper; a sanitizer's own instrumentation aside). Arguments:
# object files; those of the kernels are picked by name. Exit 77 (skipped) when nm is missing.
set -eu
command -v nm >/dev/null 2>&1 || { echo "nm not found: skipped"; exit 77; }
status=0 seen=0
for f in "$@"; do
  case "$f" in
    *fast_sse2*|*fast_avx2*|*fast_avx512*|*fast_neon*|*fast_simd128*) ;;
    *) continue ;;
  esac
  seen=$((seen + 1))
  # Sanitizer builds instrument the code with calls into their runtime (the
  # fuzzing build with coverage counters that libFuzzer reads), and then
  # name the C++ unwinder's personality routine in the unwind tables (a
  # reference from data, not a call). A stack protector (the
  # distributions' -fstack-protector-strong) compares a canary on return and
  # calls __stack_chk_fail only when the stack was overwritten, to end the
  # process; some targets keep the canary in __stack_chk_guard.
  undefined=$(nm -u "$f" | awk '{ print $NF }' |
    grep -Ev '^(_GLOBAL_OFFSET_TABLE_|__gxx_personality_v0|__stack_chk_fail|__stack_chk_guard)$' |
    grep -Ev '^__(asan|ubsan|tsan|msan|sanitizer|sancov)_|^__(start|stop)___sancov_' ||
    true)
  if [ -n "$undefined" ]; then
    echo "FAIL: $f calls out of the kernel: $undefined"
    status=1
  else
    echo "ok: $f references nothing outside itself"
  fi
done
[ "$seen" -gt 0 ] || { echo "FAIL: no kernel object among the arguments"; exit 1; }
exit $status
