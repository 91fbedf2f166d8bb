#!/usr/bin/env bash
# Times the vemo LV2 plugins against LSP's graphic equalizers with lv2bench
# (lilv-utils), side by side in one run, and prints a Markdown table of
# medians. Not a test: CI does not run it.
#
#   plugins/lv2/lv2bench.sh [BUILD_DIR] [RUNS]
#
# Installs lsp-plugins-lv2 when it is missing and this runs as root.
set -euo pipefail
build=${1:-build}
runs=${2:-7}
frames=${VEMO_BENCH_FRAMES:-4800000}  # 100 s at 48 kHz, lv2bench's rate
blocks="64 512"

if ! command -v lv2bench >/dev/null; then
    echo "lv2bench not found (Debian package lilv-utils)" >&2
    exit 1
fi
if ! dpkg-query -W -f='${Status}\n' lsp-plugins-lv2 2>/dev/null | grep -q 'ok installed'; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "lsp-plugins-lv2 is missing: apt-get install lsp-plugins-lv2" >&2
        exit 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends lsp-plugins-lv2
fi
[ -f "$build/lv2/vemo.lv2/manifest.ttl" ] || { echo "no bundle in $build/lv2 (build first)" >&2; exit 1; }
export LV2_PATH="$(cd "$build/lv2" && pwd):/usr/lib/lv2"

lsp=http://lsp-plug.in/plugins/lv2
# vemo plugin, the LSP plugin it is set against ("-" for none).
pairs=(
    "urn:vemo:lv2:eq10-mono -"
    "urn:vemo:lv2:eq15-mono $lsp/graph_equalizer_x16_mono"
    "urn:vemo:lv2:eq31-mono $lsp/graph_equalizer_x32_mono"
    "urn:vemo:lv2:eq10-stereo -"
    "urn:vemo:lv2:eq15-stereo $lsp/graph_equalizer_x16_stereo"
    "urn:vemo:lv2:eq25-stereo -"
    "urn:vemo:lv2:eq31-stereo $lsp/graph_equalizer_x32_stereo"
)

# Seconds lv2bench reports for one plugin, one block size.
once() { lv2bench -n "$frames" -b "$1" "$2" 2>/dev/null | awk -v u="$2" '$2 == u { print $1 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
short() { echo "${1##*/}" | sed 's/^urn:vemo:lv2://'; }

echo "lv2bench, $frames frames at 48 kHz, default controls (every band at 0 dB), median of $runs runs;"
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores, $(lv2bench --version 2>&1 | head -1)"
echo
echo "| block | vemo plugin | s | x real time | LSP plugin | s | x real time | LSP / vemo |"
echo "|---:|---|---:|---:|---|---:|---:|---:|"
for b in $blocks; do
    for pair in "${pairs[@]}"; do
        read -r ours theirs <<<"$pair"
        a=() t=()
        for _ in $(seq "$runs"); do  # alternate, so load changes hit both
            a+=("$(once "$b" "$ours")")
            [ "$theirs" = "-" ] || t+=("$(once "$b" "$theirs")")
        done
        ma=$(printf '%s\n' "${a[@]}" | median)
        ra=$(awk -v s="$ma" -v f="$frames" 'BEGIN { printf "%.0f", f / 48000 / s }')
        if [ "$theirs" = "-" ]; then
            printf '| %s | %s | %.4f | %s | | | | |\n' "$b" "$(short "$ours")" "$ma" "$ra"
        else
            mt=$(printf '%s\n' "${t[@]}" | median)
            rt=$(awk -v s="$mt" -v f="$frames" 'BEGIN { printf "%.0f", f / 48000 / s }')
            ratio=$(awk -v x="$mt" -v y="$ma" 'BEGIN { printf "%.2f", x / y }')
            printf '| %s | %s | %.4f | %s | %s | %.4f | %s | %s |\n' "$b" "$(short "$ours")" "$ma" "$ra" \
                "$(short "$theirs")" "$mt" "$rt" "$ratio"
        fi
    done
done
