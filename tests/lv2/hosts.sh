#!/usr/bin/env bash
# Runs the bundle in real LV2 hosts and checks what comes out.
#
#   hosts.sh lv2apply CHECK LV2APPLY DIR URI BANDS CHANNELS RATE [SYMBOL=VALUE...]
#       lv2apply equalizes a generated float WAV; the output must be the
#       library's result on the 16-bit-quantized input.
#   hosts.sh refuse CHECK FFMPEG DIR URI CHANNELS RATE
#       the plugin must refuse the rate, and the host say so.
#   hosts.sh ffmpeg CHECK FFMPEG DIR URI BANDS [SYMBOL=VALUE...]
#       FFmpeg's lv2 filter equalizes a stereo 48 kHz file; same check.
#   hosts.sh lv2info CHECK LV2INFO URI BANDS CHANNELS
#       lv2info lists the ports and presets as designed.
#   hosts.sh installed CHECK LV2APPLY DIR CMAKE BUILD_DIR URI BANDS CHANNELS RATE [SYMBOL=VALUE...]
#       installs the build into DIR/prefix; the installed bundle alone (no
#       library beside it, no path back into the build) runs in lv2apply.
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
    # FFmpeg, because it reports the failed instantiation (lv2apply 0.24
    # does not check for it and crashes).
    dir=$1 uri=$2 channels=$3 rate=$4
    base="$dir/refuse_$(name "$uri")_$rate"
    "$check" make-wav "$base.in.wav" "$rate" "$channels" 64 1
    rm -f "$base.out.wav"
    if "$tool" -nostdin -hide_banner -loglevel error -y -i "$base.in.wav" \
        -af "lv2=p='${uri//:/\\:}'" -c:a pcm_f32le "$base.out.wav" 2>"$base.log"; then
        echo "$uri accepted $rate Hz" >&2
        exit 1
    fi
    cat "$base.log"
    grep -q "Failed to instantiate" "$base.log"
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
installed)
    dir=$1 cmake=$2 build=$3
    shift 3
    rm -rf "$dir/prefix"
    "$cmake" --install "$build" --prefix "$dir/prefix" >/dev/null
    bundle=$(find "$dir/prefix" -type d -name vemo.lv2 -path '*/lv2/vemo.lv2')
    [ -n "$bundle" ] || { echo "no lv2/vemo.lv2 installed under $dir/prefix" >&2; exit 1; }
    ls "$bundle"
    if readelf -d "$bundle"/vemo.so | grep -E 'libvemo|RPATH|RUNPATH'; then
        echo "the installed plugin depends on the library or a build path" >&2
        exit 1
    fi
    LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2" "$0" lv2apply "$check" "$tool" "$dir" "$@"
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
