#!/bin/sh
# update_results.sh SECTION TABLE RESULTS: puts the file TABLE between the
# "<!-- SECTION:begin -->" and "<!-- SECTION:end -->" lines of RESULTS
# (appending the section when RESULTS has none).
set -eu
section=$1 table=$2 results=$3
begin="<!-- $section:begin -->" end="<!-- $section:end -->"
[ -f "$results" ] || : > "$results"
if ! grep -qF "$begin" "$results"; then
  printf '\n%s\n%s\n' "$begin" "$end" >> "$results"
fi
tmp="$results.tmp.$$"
awk -v begin="$begin" -v end="$end" -v table="$table" '
  $0 == begin { print; while ((getline line < table) > 0) print line; skip = 1; next }
  $0 == end { skip = 0 }
  !skip { print }
' "$results" > "$tmp"
mv "$tmp" "$results"
