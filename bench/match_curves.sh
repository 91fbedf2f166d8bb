#!/usr/bin/env bash
# Measures how close vemo (matched to a whole curve, minimax and RMS, and
# with the curve's dB as its levels) and its peers come to a headphone and a
# room correction, what each costs on a minute of stereo, and writes the
# tables into docs/matching.md.
#
#   bench/match_curves.sh [--no-install]
#
# The peers: GStreamer `equalizer-nbands` (vemo's band centres and widths,
# the curve's dB at them as gains) and FFmpeg `firequalizer` (the curve's
# points as gain entries, 0.2 s and 0.02 s of delay); missing ones are
# installed from Debian packages when running as root. The program is
# bench/match_curves.cpp, built with the project
# (build/bench/vemo_match_curves, or $VEMO_MATCH_CURVES), with vemo-eq beside
# it ($VEMO_EQ).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
INSTALL=1
case "${1:-}" in
  --no-install) INSTALL=0 ;;
  "") ;;
  *) echo "usage: $0 [--no-install]" >&2; exit 2 ;;
esac

. "$ROOT/bench/peer_tools.sh"
peers=()
need_gst equalizer-nbands wavparse && peers+=(gst)
need ffmpeg ffmpeg && peers+=(firequalizer)

BUILD=${VEMO_BUILD_DIR:-$ROOT/build}
PROGRAM=${VEMO_MATCH_CURVES:-$BUILD/bench/vemo_match_curves}
VEMO_EQ=${VEMO_EQ:-$BUILD/tools/vemo-eq/vemo-eq}
for p in "$PROGRAM" "$VEMO_EQ"; do
  [ -x "$p" ] || { echo "$p not found: build the project first (./run.sh test)" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vemo-match-curves.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
list=$(IFS=,; echo "${peers[*]}")
"$PROGRAM" --work "$WORK" --vemo-eq "$VEMO_EQ" --peers "${list:-none}" > "$WORK/table.md"

{
  echo
  cat "$WORK/table.md"
  echo
  echo "Measured $(date -u +%Y-%m-%d) on $(processor); peers:" \
       "$(gst-launch-1.0 --version 2>/dev/null | grep -m 1 "^GStreamer")," \
       "$(ffmpeg -version 2>/dev/null | head -n 1 | cut -d' ' -f1-3)."
  echo "The errors depend on the filters' arithmetic only; the times on the processor."
} > "$WORK/section.md"
"$ROOT/bench/update_results.sh" match-curves "$WORK/section.md" "$ROOT/docs/matching.md"
echo "docs/matching.md: curve tables written"
