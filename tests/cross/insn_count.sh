#!/usr/bin/env bash
# Instructions per frame of the engine on an emulated processor, counted by
# qemu-user from the code the cross compiler generated (speed itself cannot
# be measured under emulation).
#
#   insn_count.sh ARCH BUILD [SETTING...]
#
# ARCH is aarch64 or armhf; BUILD a cross build folder holding
# tests/cross/vemo_insn_probe (the native build's CTest makes one in
# tests/cross/linux-ARCH). ARCH x86_64 counts a native build the same way,
# for comparison (QEMU_CPU=qemu64 for a processor without AVX2). A SETTING
# is ENGINE:BANDS:CHANNELS:OUTPUT, as plain:31:2:int16 or active:10:1:float
# (see insn_probe.cpp); without any, every layout, channel count and output,
# for both engines. Prints a Markdown table. Exit status 77: no such build, or qemu-user is missing.
#
# Method: qemu logs every translated block of guest code with its
# instructions (-d in_asm) and every execution of a block (-d exec; nochain
# makes every execution pass through the logger), so the sum over executions
# of each block's length is the exact number of guest instructions the
# process ran. The probe runs FRAMES_A and then FRAMES_B frames in calls of
# 1024 frames; (count_B - count_A) / (FRAMES_B - FRAMES_A) removes what does
# not depend on the frame count (loading, design, the input block) and
# leaves the engine's instructions per frame, its per-call costs spread
# over 1024-frame calls. The count is that of the instruction stream, not a
# time: it says nothing of latencies, issue width or memory.
set -euo pipefail

arch=${1:?ARCH} build=${2:?BUILD}
shift 2
case "$arch" in
  aarch64) sysroot=/usr/aarch64-linux-gnu qemu=qemu-aarch64 ;;
  armhf) sysroot=/usr/arm-linux-gnueabihf qemu=qemu-arm ;;
  x86_64) sysroot=/ qemu=qemu-x86_64 ;;
  *) echo "unknown ARCH $arch" >&2; exit 2 ;;
esac
probe=$build/tests/cross/vemo_insn_probe
[ -x "$probe" ] || { echo "SKIP: $probe is missing: build it first"; exit 77; }
command -v "$qemu" >/dev/null 2>&1 || { echo "SKIP: $qemu is not installed (qemu-user)"; exit 77; }
FRAMES_A=${VEMO_INSN_FRAMES_A:-2048}
FRAMES_B=${VEMO_INSN_FRAMES_B:-6144}

# Guest instructions of one run of the probe.
count() {
  "$qemu" -L "$sysroot" -d in_asm,exec,nochain -D /dev/stdout "$probe" "$@" 2>/dev/null |
    awk '
      function key(a) { sub(/^0x/, "", a); sub(/:$/, "", a); sub(/^0+/, "", a); return a }
      /^IN:/ { block = ""; n = 0; next }
      /^0x[0-9a-f]+:/ { if (block == "") block = key($1); n++; next }
      /^Trace / {
        if (block != "") { size[block] = n; block = "" }
        for (i = 1; i <= NF && $i !~ /^\[/; i++) {}
        split($i, f, "/"); pc = key(f[2])
        if (!(pc in size)) { missing++; next }
        total += size[pc]; next
      }
      /^$/ { if (block != "") { size[block] = n; block = "" } }
      END {
        if (missing) { print "untranslated block executed" > "/dev/stderr"; exit 1 }
        printf "%d\n", total
      }'
}

settings=("$@")
if [ ${#settings[@]} -eq 0 ]; then
  for bands in 10 15 25 31; do
    for channels in 1 2; do
      for output in int16 float; do
        settings+=("plain:$bands:$channels:$output" "active:$bands:$channels:$output")
      done
    done
  done
fi

kernel=$("$qemu" -L "$sysroot" "$probe" active 10 2 int16 0 2>&1 >/dev/null |
         sed -n 's/^active kernel: //p')
echo "Instructions per frame on $arch (qemu-user), 44100 Hz, calls of 1024 frames;"
echo "the active engine is the kernel \"$kernel\"."
echo
echo "| engine | bands | channels | output | instructions per frame |"
echo "|---|---|---|---|---|"
for s in "${settings[@]}"; do
  IFS=: read -r engine bands channels output <<<"$s"
  a=$(count "$engine" "$bands" "$channels" "$output" "$FRAMES_A")
  b=$(count "$engine" "$bands" "$channels" "$output" "$FRAMES_B")
  per=$(awk -v a="$a" -v b="$b" -v fa="$FRAMES_A" -v fb="$FRAMES_B" \
            'BEGIN { printf "%.1f", (b - a) / (fb - fa) }')
  [ "$engine" = active ] && engine="active ($kernel)"
  echo "| $engine | $bands | $channels | $output | $per |"
done
