#!/usr/bin/env bash
# Runs the bundle in real LV2 hosts and checks what comes out.
#
#   hosts.sh lv2apply CHECK LV2APPLY DIR URI BANDS CHANNELS RATE [SYMBOL=VALUE...]
#       lv2apply equalizes a generated float WAV; the output must be the
#       library's result on the 16-bit-quantized input.
#   hosts.sh refuse CHECK LV2APPLY DIR URI CHANNELS RATE
#       the plugin must refuse the rate: lv2apply fails and writes no audio.
#   hosts.sh ffmpeg CHECK FFMPEG DIR URI BANDS [SYMBOL=VALUE...]
#       FFmpeg's lv2 filter equalizes a stereo 48 kHz file; same check.
#   hosts.sh lv2info CHECK LV2INFO URI BANDS CHANNELS
#       lv2info lists the ports and presets as designed.
set -euo pipefail
mode=$1 check=$2 tool=$3
shift 3

name() { echo "$1" | tr -c 'A-Za-z0-9\n' '_'; }

case "$mode" in
lv2apply)
    dir=$1 uri=$2 bands=$3 channels=$4 rate=$5
    shift 5
    base="$dir/$(name "$uri")_$rate"
    "$check" make-wav "$base.in.wav" "$rate" "$channels" 6000 "$bands$channels"
    args=()
    for c in "$@"; do args+=(-c "${c%%=*}" "${c#*=}"); done
    rm -f "$base.out.wav"
    "$tool" -i "$base.in.wav" -o "$base.out.wav" "${args[@]}" "$uri"
    "$check" compare "$base.in.wav" "$base.out.wav" "$bands" "$@"
    ;;
refuse)
    dir=$1 uri=$2 channels=$3 rate=$4
    base="$dir/$(name "$uri")_$rate"
    "$check" make-wav "$base.in.wav" "$rate" "$channels" 64 1
    rm -f "$base.out.wav"
    if "$tool" -i "$base.in.wav" -o "$base.out.wav" "$uri"; then
        echo "lv2apply accepted $uri at $rate Hz" >&2
        exit 1
    fi
    if [ -s "$base.out.wav" ] && [ "$(stat -c %s "$base.out.wav")" -gt 100 ]; then
        echo "audio written although $uri refused $rate Hz" >&2
        exit 1
    fi
    echo "$uri refused $rate Hz"
    ;;
ffmpeg)
    dir=$1 uri=$2 bands=$3
    shift 3
    base="$dir/ffmpeg_$(name "$uri")"
    "$check" make-wav "$base.in.wav" 48000 2 20000 7
    controls=$(IFS='|'; echo "$*")
    # Colons separate filter options: the URI's are escaped and quoted.
    escaped=${uri//:/\\:}
    "$tool" -nostdin -hide_banner -loglevel error -y -i "$base.in.wav" \
        -af "lv2=p='$escaped':c=$controls" -c:a pcm_f32le "$base.out.wav"
    "$check" compare "$base.in.wav" "$base.out.wav" "$bands" "$@"
    ;;
lv2info)
    uri=$1 bands=$2 channels=$3
    "$tool" "$uri" | "$check" ports "$bands" "$channels"
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
