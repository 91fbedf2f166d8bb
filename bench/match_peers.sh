#!/usr/bin/env bash
# Measures how close vemo (levels as asked, and matched by vemo_match) and
# its peers come to the curve asked for, and writes the table into
# docs/matching.md.
#
#   bench/match_peers.sh [--jobs N] [--no-install]
#
# Every layout and case of tests/match (presets, one band at -12/-6/+6/+12 dB,
# alternating +6/-6, random smooth curves) goes through vemo and through SoX
# (a chain of `equalizer` effects), GStreamer (`equalizer-nbands`, and
# `equalizer-10bands` at its own centres for ten bands) and FFmpeg
# (`anequalizer`, `firequalizer`), each with its sliders at the wanted
# decibels; each response is measured at the band centres from an impulse
# response (vemo: the engine's float output, impulse minus silence; peers: a
# float WAV impulse through the command). Missing peers are installed from
# Debian packages when running as root. The program is bench/match_peers.cpp,
# built with the project (build/bench/vemo_match_peers, or $VEMO_MATCH_PEERS).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=4 INSTALL=1
while [ $# -gt 0 ]; do
  case "$1" in
    --jobs) JOBS=$2; shift 2 ;;
    --no-install) INSTALL=0; shift ;;
    *) echo "usage: $0 [--jobs N] [--no-install]" >&2; exit 2 ;;
  esac
done

. "$ROOT/bench/peer_tools.sh"
peers=()
need sox sox && peers+=(sox)
need_gst equalizer-nbands equalizer-10bands wavparse && peers+=(gst gst10)
need ffmpeg ffmpeg && peers+=(anequalizer firequalizer)
[ ${#peers[@]} -gt 0 ] || echo "no peer found: only vemo is measured" >&2

PROGRAM=${VEMO_MATCH_PEERS:-${VEMO_BUILD_DIR:-$ROOT/build}/bench/vemo_match_peers}
[ -x "$PROGRAM" ] || {
  echo "$PROGRAM not found: build the project first (./run.sh test) or set VEMO_MATCH_PEERS" >&2
  exit 1
}

WORK=$(mktemp -d "${TMPDIR:-/tmp}/vemo-match-peers.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
list=$(IFS=,; echo "${peers[*]}")
"$PROGRAM" --jobs "$JOBS" --work "$WORK" --peers "${list:-none}" > "$WORK/table.md"

{
  echo
  cat "$WORK/table.md"
  echo
  echo "Measured $(date -u +%Y-%m-%d) on $(processor); peers:" \
       "$(sox --version 2>/dev/null | sed 's/.*: *//' | head -n 1)," \
       "$(gst-launch-1.0 --version 2>/dev/null | grep -m 1 "^GStreamer")," \
       "$(ffmpeg -version 2>/dev/null | head -n 1 | cut -d' ' -f1-3)."
  echo "The figures depend on the filters' arithmetic only, not on the processor."
} > "$WORK/section.md"
"$ROOT/bench/update_results.sh" match-peers "$WORK/section.md" "$ROOT/docs/matching.md"
echo "docs/matching.md: table written"
