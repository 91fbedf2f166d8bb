#!/bin/sh
# Fails when the machine code of the given libraries or objects contains a
# fused multiply-add (or multiply-subtract) instruction: it rounds once where
# the arithmetic rounds twice, so one such instruction changes output bits.
# Exit 77 (skipped) when objdump is missing.
set -eu
command -v objdump >/dev/null 2>&1 || { echo "objdump not found: skipped"; exit 77; }
[ $# -gt 0 ] || { echo "usage: $0 LIBRARY..." >&2; exit 2; }
status=0
for f in "$@"; do
  listing=$(objdump -d --no-show-raw-insn "$f")
  # x86: FMA3 (vfmadd132ps, vfnmsub231sd, vfmaddsub...), FMA4 (vfmaddps);
  # Arm: fmadd, fmsub, fnmadd, fnmsub, fmla, fmls; POWER: fmadd, xvmadd...;
  # RISC-V: fmadd.s, fnmsub.d ...
  fma='v?fn?m(add|sub)[a-z0-9.]*|vfmaddsub[a-z0-9]*|vfmsubadd[a-z0-9]*|fml[as][a-z0-9.]*'
  fma="$fma|xvn?m(add|sub)[a-z]*"
  hits=$(printf '%s\n' "$listing" | grep -Ei "[[:space:]]($fma)[[:space:]]" || true)
  total=$(printf '%s\n' "$listing" | grep -c ':	' || true)
  wide=$(printf '%s\n' "$listing" | grep -c 'ymm' || true)
  if [ -n "$hits" ]; then
    echo "FAIL: $f has fused multiply-add instructions:"
    printf '%s\n' "$hits" | head -20
    status=1
  else
    echo "ok: $f: $total instructions, $wide with 256-bit registers, no fused multiply-add"
  fi
  [ "$total" -gt 0 ] || { echo "FAIL: no code found in $f"; status=1; }
done
exit $status
