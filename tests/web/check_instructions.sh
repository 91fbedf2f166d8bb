#!/bin/sh
# The WebAssembly modules' code, read back with binaryen's wasm-dis:
# - no relaxed SIMD in either (its fused multiply-add rounds once where the
#   arithmetic rounds twice, and its other operations may differ between
#   engines), and no fused multiply-add of any other name;
# - the scalar module has no SIMD128 instruction at all (it must run where
#   SIMD128 does not);
# - the simd128 module has the kernel's float and double vector arithmetic.
#   check_instructions.sh WASM_DIS SCALAR.wasm SIMD128.wasm
set -eu
[ $# -eq 3 ] || { echo "usage: $0 WASM_DIS SCALAR.wasm SIMD128.wasm" >&2; exit 2; }
dis=$1 scalar=$2 simd=$3
status=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for f in "$scalar" "$simd"; do
  "$dis" --enable-simd "$f" -o "$tmp/code.wat"
  name=$(basename "$f")
  total=$(grep -c '^ *(' "$tmp/code.wat" || true)
  bad=$(grep -Ei 'relaxed|madd|nmadd|fma|laneselect|q15mulr' "$tmp/code.wat" | head -5 || true)
  if [ -n "$bad" ]; then
    echo "FAIL: $name has relaxed SIMD or fused multiply-add:"; echo "$bad"; status=1
  fi
  vector=$(grep -Ec '(v128|[if](8x16|16x8|32x4|64x2))\.' "$tmp/code.wat" || true)
  if [ "$f" = "$scalar" ]; then
    if [ "$vector" -ne 0 ]; then
      echo "FAIL: $name has $vector SIMD128 instructions"; status=1
    else
      echo "ok: $name: $total lines of code, no SIMD128, no fused multiply-add"
    fi
  else
    for op in f32x4.mul f32x4.add f32x4.sub f64x2.add f64x2.promote_low_f32x4 \
              i32x4.trunc_sat_f64x2_s_zero; do
      grep -q "$op" "$tmp/code.wat" || { echo "FAIL: $name lacks $op: no SIMD128 kernel"; status=1; }
    done
    [ $status -ne 0 ] || echo "ok: $name: $vector SIMD128 instructions, no relaxed SIMD, no fused multiply-add"
  fi
done
exit $status
