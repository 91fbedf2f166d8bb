#!/usr/bin/env bash
# The layers give the same bits at one rate: vemo-eq, the LV2 plugin in
# lv2apply and the Python module equalize one generated 16-bit stereo signal
# with the same levels, and their float outputs must be equal to one
# another sample for sample, bit for bit, and to the engine's own output for
# that signal (lv2_check compare: the first context of a thread, created
# through the layers' entry, vemo::InitExtended).
#
#   same_bits.sh CHECK VEMO_EQ LV2APPLY PYTHON DIR RATE BANDS PREAMP LEVEL,LEVEL,...
#
# PYTHON runs with the module of the build on PYTHONPATH; LV2_PATH finds
# the bundle of the build.
set -euo pipefail
check=$1 tool=$2 lv2apply=$3 python=$4 dir=$5 rate=$6 bands=$7 preamp=$8 levels=$9
base="$dir/same_bits_${bands}_$rate"
mkdir -p "$dir"
rm -f "$base".*.wav

# A third of a second, and a seed of its own for each case.
frames=$((rate / 3))
"$check" make-wav "$base.in.wav" "$rate" 2 "$frames" "$bands$rate" s16
"$check" make-wav "$base.in-float.wav" "$rate" 2 "$frames" "$bands$rate" s16-float

# The controls as SYMBOL=VALUE: the preamp, each band given, the levels as
# the library's own (matched off).
IFS=, read -r -a values <<<"$levels"
controls=("preamp=$preamp")
for i in "${!values[@]}"; do controls+=("$(printf 'band%02d=%s' $((i + 1)) "${values[i]}")"); done
controls+=(matched=0)

"$tool" -q --float --bands "$bands" --preamp "$preamp" --levels "$levels" "$base.in.wav" \
    "$base.vemo-eq.wav"

args=()
for c in "${controls[@]}"; do args+=(-c "${c%%=*}" "${c#*=}"); done
"$lv2apply" -i "$base.in-float.wav" -o "$base.lv2.wav" "${args[@]}" "urn:vemo:lv2:eq$bands-stereo"

"$python" - "$base.in.wav" "$base.python.wav" "$bands" "$rate" "$preamp" "$levels" <<'PY'
import sys

import soundfile
import vemo

src, dst, bands, rate, preamp, levels = sys.argv[1:]
x, file_rate = soundfile.read(src, dtype="int16")
assert file_rate == int(rate)
with vemo.Equalizer(bands=int(bands), rate=int(rate), channels=2) as eq:
    eq.set(preamp=float(preamp), levels=[float(v) for v in levels.split(",")])
    y = eq.process_float(x, normalize=True)
soundfile.write(dst, y, int(rate), subtype="FLOAT")
PY

"$check" same "$base.vemo-eq.wav" "$base.lv2.wav" "$base.python.wav"
"$check" compare "$base.in.wav" "$base.vemo-eq.wav" "$bands" "${controls[@]}"
