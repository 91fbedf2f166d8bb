#!/usr/bin/env bash
# Times vemo-eq against other equalizers on one long file, side by side in
# one run, and writes the table into bench/RESULTS.md.
#
#   bench/peers.sh [--runs N] [--minutes M] [--vemo-eq PATH] [--no-install]
#
# The input is M minutes (default 10) of generated stereo pink noise, 44.1 kHz
# 16-bit WAV. Every command is run N times (default 5), the commands taking
# turns, and the median wall time is reported with the real-time factor
# (audio seconds per wall second) and the ratio to vemo-eq. Missing peers
# are installed from Debian packages when running as root (sox, ffmpeg,
# gstreamer1.0-tools, gstreamer1.0-plugins-base/-good); the library's own
# build does not need them. vemo-eq is looked for in $VEMO_EQ, then in the
# build directory, then on PATH.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
RUNS=5 MINUTES=10 INSTALL=1 VEMO_EQ=${VEMO_EQ:-}
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) RUNS=$2; shift 2 ;;
    --minutes) MINUTES=$2; shift 2 ;;
    --vemo-eq) VEMO_EQ=$2; shift 2 ;;
    --no-install) INSTALL=0; shift ;;
    *) echo "usage: $0 [--runs N] [--minutes M] [--vemo-eq PATH] [--no-install]" >&2; exit 2 ;;
  esac
done

# ---- tools ----
. "$ROOT/bench/peer_tools.sh"
have_sox=0 have_ffmpeg=0 have_gst=0
need sox sox && have_sox=1
need ffmpeg ffmpeg && have_ffmpeg=1
need_gst equalizer-10bands equalizer-nbands wavparse && have_gst=1
[ $have_sox = 1 ] || { echo "sox is needed to make the input file" >&2; exit 1; }

if [ -z "$VEMO_EQ" ]; then
  for c in "${VEMO_BUILD_DIR:-$ROOT/build}/tools/vemo-eq/vemo-eq" \
           "$(command -v vemo-eq || true)"; do
    if [ -n "$c" ] && [ -x "$c" ]; then VEMO_EQ=$c; break; fi
  done
fi
[ -n "$VEMO_EQ" ] && [ -x "$VEMO_EQ" ] || {
  echo "vemo-eq not found: build it (./run.sh test builds tools/vemo-eq) or pass --vemo-eq PATH" >&2
  exit 1
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vemo-peers.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

# ---- the equalizer settings: vemo's 10- and 31-band centres at 44.1 kHz and
# preset 0's levels, as vemo-eq gives them; 31 levels of the script's own ----
centres() {  # centres BANDS
  "$VEMO_EQ" --list | awk -v want="$1 bands," '
    $1 " " $2 == want { on = 1; next }
    on && $1 == "44100" { $1 = $2 = ""; sub(/^ +/, ""); print; exit }'
}
preset_levels() {  # preset_levels BANDS PRESET
  "$VEMO_EQ" response --bands "$1" --preset "$2" --print-levels --svg "$WORK/levels.svg" |
    sed -n 's/.* levels \([^ ]*\) .*/\1/p' | tr , ' '
}
read -ra CENTRES10 <<<"$(centres 10)"
read -ra CENTRES31 <<<"$(centres 31)"
read -ra GAINS10 <<<"$(preset_levels 10 0)"
[ ${#CENTRES10[@]} = 10 ] && [ ${#CENTRES31[@]} = 31 ] && [ ${#GAINS10[@]} = 10 ] || {
  echo "could not read the band centres and preset 0 from $VEMO_EQ" >&2
  exit 1
}
GAINS31=(3.5 3.0 4.0 4.0 -1.5 1.5 -4.0 -3.0 -4.0 -3.5 4.0 -2.5 4.0 4.0 2.0
         3.5 3.0 4.0 4.0 -1.5 1.5 -4.0 -3.0 -4.0 -3.5 4.0 -2.5 4.0 4.0 2.0 1.0)
LEVELS31=$(IFS=,; echo "${GAINS31[*]}")

sox_chain() {  # sox_chain WIDTH CENTRES... -- GAINS...
  local width=$1; shift
  local -a c=() g=()
  while [ "$1" != -- ]; do c+=("$1"); shift; done; shift
  g=("$@")
  local i out=""
  for i in "${!c[@]}"; do out+=" equalizer ${c[$i]} ${width} ${g[$i]}"; done
  echo "$out"
}
SOX10=$(sox_chain 1o "${CENTRES10[@]}" -- "${GAINS10[@]}")
SOX31=$(sox_chain 0.3333o "${CENTRES31[@]}" -- "${GAINS31[@]}")
ff_chain() {  # ff_chain EXTRA
  local i out=""
  for i in "${!CENTRES10[@]}"; do
    out+="${out:+,}equalizer=f=${CENTRES10[$i]}:t=o:w=1:g=${GAINS10[$i]}$1"
  done
  echo "$out"
}
FF10=$(ff_chain "")
FF10F32=$(ff_chain ":r=f32")
# superequalizer: 18 fixed bands with linear gains; each takes the level of
# the nearest vemo band.
SUPER_FREQS=(65 92 131 185 262 370 523 740 1047 1480 2093 2960 4186 5920 8372 11840 16744 20000)
super=""
for i in "${!SUPER_FREQS[@]}"; do
  f=${SUPER_FREQS[$i]} best=0 bestd=1000000
  for j in "${!CENTRES10[@]}"; do
    d=$(awk -v a="$f" -v b="${CENTRES10[$j]}" \
          'BEGIN { x = log(a / b); print (x < 0 ? -x : x) * 1000000 }')
    if awk -v d="$d" -v e="$bestd" 'BEGIN { exit !(d < e) }'; then best=$j bestd=$d; fi
  done
  lin=$(awk -v g="${GAINS10[$best]}" 'BEGIN { printf "%.4f", exp(g / 20 * log(10)) }')
  super+="${super:+:}$((i + 1))b=$lin"
done
GST10=""
for i in "${!GAINS10[@]}"; do GST10+=" band$i=${GAINS10[$i]}"; done
GST31=""
for i in "${!GAINS31[@]}"; do GST31+=" band$i::gain=${GAINS31[$i]}"; done

# ---- input ----
IN=$WORK/pink.wav OUT=$WORK/out.wav
SECONDS_OF_AUDIO=$((MINUTES * 60))
sox -n -r 44100 -c 2 -b 16 "$IN" synth "$SECONDS_OF_AUDIO" pinknoise vol 0.5
echo "input: $SECONDS_OF_AUDIO s of stereo pink noise, 44.1 kHz 16-bit ($(du -h "$IN" | cut -f1))"

# ---- the contenders: label|command ----
declare -a LABELS=() CMDS=()
add() { LABELS+=("$1"); CMDS+=("$2"); }
add "vemo-eq, 10 bands, preset 0" "\"$VEMO_EQ\" --bands 10 --preset 0 --quiet \"$IN\" \"$OUT\""
if [ $have_sox = 1 ]; then
  add "SoX, 10 equalizer effects" "sox \"$IN\" \"$OUT\"$SOX10"
fi
if [ $have_ffmpeg = 1 ]; then
  FF="ffmpeg -nostdin -hide_banner -loglevel error -y -i \"$IN\""
  add "FFmpeg, 10 equalizer filters" "$FF -af \"$FF10\" -c:a pcm_s16le \"$OUT\""
  add "FFmpeg, 10 equalizer filters, -filter_threads 1, r=f32" \
      "$FF -filter_threads 1 -af \"$FF10F32\" -c:a pcm_s16le \"$OUT\""
  add "FFmpeg, superequalizer (18 bands)" \
      "$FF -af \"superequalizer=$super\" -c:a pcm_s16le \"$OUT\""
fi
if [ $have_gst = 1 ]; then
  GST="gst-launch-1.0 -q filesrc location=\"$IN\" ! wavparse ! audioconvert"
  GSTEND="audioconvert ! audio/x-raw,format=S16LE ! wavenc ! filesink location=\"$OUT\""
  add "GStreamer, equalizer-10bands" "$GST ! equalizer-10bands$GST10 ! $GSTEND"
fi
add "vemo-eq, 31 bands, levels as listed" \
    "\"$VEMO_EQ\" --bands 31 --levels $LEVELS31 --quiet \"$IN\" \"$OUT\""
if [ $have_sox = 1 ]; then
  add "SoX, 31 equalizer effects" "sox \"$IN\" \"$OUT\"$SOX31"
fi
if [ $have_gst = 1 ]; then
  add "GStreamer, equalizer-nbands num-bands=31" \
      "$GST ! equalizer-nbands num-bands=31$GST31 ! $GSTEND"
fi
if [ $have_sox = 1 ]; then
  add "plain copy (SoX in to out): I/O baseline" "sox \"$IN\" \"$OUT\""
fi

# Check every command once (and warm the file cache).
for i in "${!CMDS[@]}"; do
  if ! eval "${CMDS[$i]}" >/dev/null 2>"$WORK/err"; then
    echo "failed: ${LABELS[$i]}: $(head -c 300 "$WORK/err")" >&2
    exit 1
  fi
done

now() { date +%s.%N; }
declare -A TIMES=()
for run in $(seq 1 "$RUNS"); do
  for i in "${!CMDS[@]}"; do
    t0=$(now)
    eval "${CMDS[$i]}" >/dev/null 2>&1
    t1=$(now)
    TIMES[$i]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }') "
  done
  echo "run $run of $RUNS done"
done
median() {
  tr ' ' '\n' | awk 'NF' | sort -n | awk '{ v[NR] = $1 }
    END {
      if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2
    }'
}

VEMO10=$(printf '%s' "${TIMES[0]}" | median)
CPU=$(processor)
TABLE=$WORK/table.md
{
  echo "Machine: $CPU, $(nproc) logical processors (shared with other work);" \
       "$(date -u '+%Y-%m-%d %H:%M UTC')."
  echo "Input: $SECONDS_OF_AUDIO s of stereo pink noise, 44.1 kHz 16-bit WAV," \
       "equalized to a 16-bit WAV."
  echo "Median of $RUNS runs each, the commands taking turns;" \
       "real-time factor = audio time / wall time;"
  echo "x vemo-eq = wall time / vemo-eq's 10-band wall time."
  echo
  echo "| command | wall time, s | real-time factor | x vemo-eq |"
  echo "|---|---:|---:|---:|"
  for i in "${!CMDS[@]}"; do
    m=$(printf '%s' "${TIMES[$i]}" | median)
    awk -v l="${LABELS[$i]}" -v m="$m" -v a="$SECONDS_OF_AUDIO" -v v="$VEMO10" \
      'BEGIN { printf "| %s | %.2f | %.0f | %.2f |\n", l, m, a / m, m / v }'
  done
  echo
  echo "Versions: $("$VEMO_EQ" --version 2>/dev/null | head -1 || echo vemo-eq)$(
    [ $have_sox = 1 ] && echo "; $(sox --version 2>&1 | head -1 | sed 's/^sox: *//')")$(
    [ $have_ffmpeg = 1 ] && echo "; $(ffmpeg -version | head -1 | cut -d' ' -f1-3)")$(
    [ $have_gst = 1 ] && echo "; $(gst-launch-1.0 --version | head -1)")."
  echo
  echo "Commands (IN, OUT stand for the files):"
  echo
  for i in "${!CMDS[@]}"; do
    shown=$(printf '%s' "${CMDS[$i]}" | sed -e "s|$VEMO_EQ|vemo-eq|g" -e "s|$IN|IN|g" \
              -e "s|$OUT|OUT|g" -e 's/\\"//g' -e 's/"//g')
    printf -- '- %s: `%s`\n' "${LABELS[$i]}" "$shown"
  done
} > "$TABLE"
cat "$TABLE"
sh "$ROOT/bench/update_results.sh" peers "$TABLE" "$ROOT/bench/RESULTS.md"
echo "written to bench/RESULTS.md"
