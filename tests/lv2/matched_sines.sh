#!/usr/bin/env bash
# The Levels in dB mode through a host: lv2apply runs a mono plugin on one
# sine after another at the band centres, with the controls as decibels, and
# lv2_check measures that each centre comes out at the level asked for.
#
#   matched_sines.sh LV2_CHECK LV2APPLY WORK_DIR URI BANDS RATE [SYMBOL=VALUE...]
set -euo pipefail
check=$1 tool=$2 dir=$3 uri=$4 bands=$5 rate=$6
shift 6
command -v "$tool" >/dev/null || { echo "$tool not found (Debian package lilv-utils)" >&2; exit 1; }
base="$dir/sines_$(echo "$uri" | tr -c 'A-Za-z0-9\n' _)_$rate"
"$check" make-sines "$base.in.wav" "$rate" "$bands"
args=()
for c in "$@"; do args+=(-c "${c%%=*}" "${c#*=}"); done
rm -f "$base.out.wav"
"$tool" -i "$base.in.wav" -o "$base.out.wav" "${args[@]}" "$uri"
"$check" sine-gains "$base.in.wav" "$base.out.wav" "$bands" "$@"
