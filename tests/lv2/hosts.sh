#!/usr/bin/env bash
# Runs the bundle in real LV2 hosts and checks what comes out.
#
#   hosts.sh lv2apply CHECK LV2APPLY DIR URI BANDS CHANNELS RATE [SYMBOL=VALUE...]
#       lv2apply equalizes a generated float WAV; the output must be the
#       library's result on the 16-bit-quantized input.
#   hosts.sh ffmpeg CHECK FFMPEG DIR URI BANDS [SYMBOL=VALUE...]
#       FFmpeg's lv2 filter equalizes a stereo 48 kHz file; same check.
#   hosts.sh lv2info CHECK LV2INFO URI BANDS CHANNELS
#       lv2info lists the ports and presets as designed.
#   hosts.sh installed CHECK LV2APPLY DIR CMAKE BUILD_DIR URI BANDS CHANNELS RATE [SYMBOL=VALUE...]
#       installs the build into DIR/prefix; the installed bundle alone (no
#       library beside it, no path back into the build) runs in lv2apply.
#
# The host matrix: each host loads the plugin, applies preset PRESET (by
# its own means, or as control values where it has none) and then one level
# change, SYMBOL=VALUE, to a generated 16-bit signal at 48 kHz (or at
# VEMO_HOST_RATE Hz); the output must be the library's.
#   hosts.sh host-HOST CHECK TOOL DIR URI BANDS CHANNELS PRESET SYMBOL=VALUE [HELPER]
#       HOST: lv2apply, ffmpeg, gstreamer (through the preset program
#       HELPER), gst-launch and playbin (gst-launch-1.0, a pipeline and a
#       media player's playbin; no preset: PRESET -1),
#       ecasound, lv2file or jalv (under pw-jack in a private PipeWire);
#       TOOL: its program. playbin plays a FLAC made from the signal.
#   hosts.sh host-pipewire CHECK - DIR README DOC
#       the filter-chain configuration given in README and DOC (they must
#       agree), installed as the README says in a private PipeWire with
#       WirePlumber; a generated file played into its virtual sink must come
#       out as the library's output. PipeWire runs at VEMO_HOST_RATE Hz
#       (default 48000).
#   hosts.sh refuse-HOST CHECK TOOL DIR URI CHANNELS RATE [README DOC]
#       at a rate the plugins refuse, the host (lv2apply, ffmpeg, gst-launch,
#       playbin, ecasound, lv2file, jalv or pipewire, which takes README and
#       DOC as host-pipewire does, and URI - ) must fail as docs/lv2.md
#       says, and put out no audio.
#
# A host that is not installed, or cannot run here, skips its test with a
# line saying why (exit status 77), except under VEMO_HOSTS_REQUIRED=1 (set
# by ./run.sh test, which installs every host in packages/*.txt), where the
# test fails instead.
set -euo pipefail
mode=$1 check=$2 tool=$3
shift 3
# The rate of the host matrix's signals and of the private PipeWire.
rate=${VEMO_HOST_RATE:-48000}

name() { echo "$1" | tr -c 'A-Za-z0-9\n' '_'; }

skip() {
    if [ "${VEMO_HOSTS_REQUIRED:-0}" = 1 ]; then
        echo "FAIL: $* (every host is required here)" >&2
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

# need PROGRAM DEBIAN_PACKAGE
need() {
    command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (Debian package $2)"
}

# Programs this script starts in the background, stopped on exit, last
# started first; then the temporary folders it made go.
pids=()
temp_dirs=()
stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    for i in "${temp_dirs[@]}"; do rm -rf "$i"; done
}
trap stop_all EXIT

# wait_for WHAT SECONDS COMMAND...: runs COMMAND every 50 ms until it
# succeeds.
wait_for() {
    local what=$1 tries=$(($2 * 20))
    shift 2
    until "$@" >/dev/null 2>&1; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ]; then
            echo "timed out waiting for $what" >&2
            return 1
        fi
        sleep 0.05
    done
}

# pw_new ROOT: folders for a private PipeWire session under ROOT; files put
# into $pw_conf are read as drop-ins of PipeWire's configuration.
pw_new() {
    pw_root=$1
    rm -rf "$pw_root"
    pw_conf=$pw_root/config/pipewire/pipewire.conf.d
    mkdir -p "$pw_conf" "$pw_root/state" "$pw_root/data" "$pw_root/cache"
    # The runtime folder holds the sockets, whose paths must stay short
    # (108 bytes): a fresh one under /tmp, removed on exit.
    pw_run=$(mktemp -d "${TMPDIR:-/tmp}/vemo-pw.XXXXXX")
    temp_dirs+=("$pw_run")
}

# pw_start: the private session: its own home, runtime, configuration and
# state folders, a private D-Bus session bus, PipeWire with the system's
# pipewire.conf (module-access, the dummy driver) and the drop-ins, a null
# sink, and WirePlumber. Nothing of the machine's own session is used.
pw_start() {
    local t
    for t in pipewire:pipewire-bin wireplumber:wireplumber pw-play:pipewire-bin \
             pw-record:pipewire-bin pw-link:pipewire-bin pw-metadata:pipewire-bin \
             dbus-daemon:dbus; do
        need "${t%%:*}" "${t#*:}"
    done
    export HOME=$pw_root XDG_RUNTIME_DIR=$pw_run XDG_CONFIG_HOME=$pw_root/config
    export XDG_STATE_HOME=$pw_root/state XDG_DATA_HOME=$pw_root/data
    export XDG_CACHE_HOME=$pw_root/cache DBUS_SESSION_BUS_ADDRESS=unix:path=$pw_run/bus
    unset PIPEWIRE_RUNTIME_DIR PIPEWIRE_REMOTE PIPEWIRE_CONFIG_DIR PIPEWIRE_CONFIG_NAME \
          PIPEWIRE_PROPS DISPLAY WAYLAND_DISPLAY PULSE_SERVER JACK_DEFAULT_SERVER
    cat >"$pw_conf/vemo-test-null-sink.conf" <<'EOF'
context.objects = [
  { factory = adapter
    args = {
      factory.name     = support.null-audio-sink
      node.name        = vemo_test_null
      node.description = "vemo test null sink"
      media.class      = Audio/Sink
      audio.position   = [ FL FR ]
      monitor.channel-volumes = true
    }
  }
]
EOF
    # The graph runs at $rate Hz, and only there, in cycles of about 43 ms
    # (2048 frames at 48 kHz, twice PipeWire's default): a busy machine keeps
    # up with them, where shorter ones dropped blocks now and then.
    local quantum=$((2048 * rate / 48000))
    {
        echo "context.properties = {"
        echo "  default.clock.rate = $rate"
        echo "  default.clock.allowed-rates = [ $rate ]"
        echo "  default.clock.quantum = $quantum"
        echo "  default.clock.min-quantum = $quantum"
        echo "  default.clock.max-quantum = $((quantum > 8192 ? quantum : 8192))"
        echo "}"
    } >"$pw_conf/vemo-test-rate.conf"
    dbus-daemon --session --address="$DBUS_SESSION_BUS_ADDRESS" --nofork --nopidfile \
        >"$pw_root/dbus.log" 2>&1 &
    pids+=($!)
    wait_for "the D-Bus session bus" 10 test -S "$pw_run/bus" ||
        skip "a private D-Bus session bus does not start here: $(cat "$pw_root/dbus.log")"
    pipewire >"$pw_root/pipewire.log" 2>&1 &
    pids+=($!)
    wait_for "PipeWire" 10 test -S "$pw_run/pipewire-0" ||
        skip "a private PipeWire does not start here: $(tail -3 "$pw_root/pipewire.log")"
    wireplumber >"$pw_root/wireplumber.log" 2>&1 &
    pids+=($!)
    # WirePlumber is at work once it has chosen the null sink as default.
    if ! wait_for "WirePlumber" 20 sh -c 'pw-metadata 0 default.audio.sink | grep -q vemo_test_null'; then
        tail -20 "$pw_root/wireplumber.log" >&2
        exit 1
    fi
}

# has_port NAME: PipeWire has a port of that name (NODE:PORT).
has_port() {
    local ports
    ports=$(pw-link -io) && grep -qxF "$1" <<<"$ports"
}

# has_link OUTPUT INPUT: the two ports are linked.
has_link() {
    pw-link -l | awk -v o="$1" -v i="$2" '
        /^[^ ]/ { at = ($0 == o) } at && $0 ~ /\|->/ { sub(/^ *\|-> */, ""); if ($0 == i) found = 1 }
        END { exit !found }'
}

# pw_record FILE TARGET [PROPERTIES]: records float stereo at $rate Hz from
# TARGET (0: from nothing until linked) into FILE, in the background, as the
# node vemo_test_rec.
pw_record() {
    pw-record --target "$2" -P "{ node.name = vemo_test_rec ${3:-} }" --rate "$rate" \
        --channels 2 --format f32 "$1" >"$pw_root/record.log" 2>&1 &
    rec_pid=$!
    pids+=($rec_pid)
    wait_for "pw-record" 10 has_port vemo_test_rec:input_FL
}

# jalv_run JALV: runs the (stereo) plugin in jalv, a JACK host, under
# pw-jack in a private PipeWire; jalv's console loads the preset and sets
# the level; the signal is played into its inputs and its outputs are
# recorded, through links made by hand, the recorder's first.
jalv_run() {
    local jalv=$1
    pw_new "$base.pw"
    pw_start
    mkfifo "$pw_root/console"
    pw-jack "$jalv" -n vemo_jalv "$uri" <"$pw_root/console" >"$pw_root/jalv.log" 2>&1 &
    pids+=($!)
    exec 3>"$pw_root/console"
    if ! wait_for "jalv" 10 has_port vemo_jalv:out_r; then
        cat "$pw_root/jalv.log" >&2
        exit 1
    fi
    # Presets are read only once listed. PRESET -1: none.
    if [ "$preset" -ge 0 ]; then
        echo "presets" >&3
        echo "preset $uri:preset-$preset" >&3
    fi
    echo "${change%%=*} = ${change#*=}" >&3
    pw_record "$base.out.wav" 0
    pw-link vemo_jalv:out_l vemo_test_rec:input_FL
    pw-link vemo_jalv:out_r vemo_test_rec:input_FR
    timeout 30 pw-play --target 0 -P "{ node.name = vemo_test_play }" "$base.in.wav" &
    local play=$!
    pids+=($play)
    wait_for "pw-play" 10 has_port vemo_test_play:output_FR
    pw-link vemo_test_play:output_FL vemo_jalv:in_l
    pw-link vemo_test_play:output_FR vemo_jalv:in_r
    wait "$play"
    pw_stop_record
    echo "controls" >&3
    exec 3>&-
    cat "$pw_root/jalv.log"
}

# pw_filter_chain README DOC: installs the filter-chain configuration given
# in README and DOC (the first fenced block of each that loads the module;
# they must agree) as a drop-in of the private PipeWire, and reads its
# plugin into `uri` and `bands`, its sink into `sink` and its controls into
# `controls` (SYMBOL=VALUE).
pw_filter_chain() {
    local readme=$1 doc=$2 conf
    extract() {
        awk '/^ *```/ { if (inside) { if (hit) exit; inside = 0; text = "" } else inside = 1; next }
             inside { text = text $0 "\n"; if (/libpipewire-module-filter-chain/) hit = 1 }
             END { if (hit) printf "%s", text }' "$1"
    }
    extract "$readme" >"$pw_conf/vemo-eq.conf"
    [ -s "$pw_conf/vemo-eq.conf" ] || { echo "no filter-chain configuration in $readme" >&2; exit 1; }
    if ! extract "$doc" | diff -u "$pw_conf/vemo-eq.conf" - >&2; then
        echo "the filter-chain configurations of $readme and $doc differ" >&2
        exit 1
    fi
    cat "$pw_conf/vemo-eq.conf"
    conf=$(cat "$pw_conf/vemo-eq.conf")
    uri=$(sed -n 's/.*plugin *= *"\([^"]*\)".*/\1/p' <<<"$conf")
    bands=$(sed -n 's/.*:eq\([0-9]*\)-.*/\1/p' <<<"$uri")
    sink=$(sed -n 's/.*capture.props.*node.name *= *"\([^"]*\)".*/\1/p' <<<"$conf")
    # "preamp" = -3.0 "band01" = 6.0 ... as preamp=-3.0 band01=6.0
    controls=($(sed -n 's/.*control *= *{\([^}]*\)}.*/\1/p' <<<"$conf" |
                sed 's/"\([a-z0-9_]*\)" *= *\([-+.0-9e]*\)/\1=\2/g'))
    [ -n "$uri" ] && [ -n "$bands" ] && [ -n "$sink" ] && [ ${#controls[@]} -gt 0 ] ||
        { echo "cannot read the plugin, sink and controls of the configuration" >&2; exit 1; }
}

# pw_play_into_sink IN OUT: plays IN into the filter-chain's sink and
# records into OUT what the null sink receives: the filter-chain's output,
# which WirePlumber links there as the default sink.
pw_play_into_sink() {
    rm -f "$2"
    pw_record "$2" vemo_test_null "stream.capture.sink = true"
    wait_for "the recorder's link" 10 has_link vemo_test_null:monitor_FL vemo_test_rec:input_FL
    timeout 30 pw-play --target "$sink" "$1"
    pw_stop_record
}

# playbin_run GST_LAUNCH SINK_HEAD: plays the signal as a FLAC (made from
# it, losslessly, by GStreamer's own encoder) through playbin, whose audio
# sink is SINK_HEAD and then a float WAV file.
playbin_run() {
    "$1" -q filesrc "location=$base.in.wav" ! wavparse ! audioconvert ! audio/x-raw,format=S16LE \
        ! flacenc ! filesink "location=$base.in.flac"
    "$1" -q playbin "uri=file://$base.in.flac" \
        "audio-sink=$2 ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location=$base.out.wav"
}

# pw_stop_record: lets the last blocks through, then stops the recorder,
# which then writes its file's header.
pw_stop_record() {
    sleep 0.2
    kill -INT "$rec_pid"
    wait "$rec_pid" || true
}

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
refuse-*)
    # A rate the plugins refuse: instantiate() fails, the host must fail
    # too (in its own words where it has any) and put out no audio. What
    # each does is in docs/lv2.md.
    dir=$1 uri=$2 channels=$3 rate=$4
    host=${mode#refuse-}
    base="$dir/refuse_${host}_$(name "$uri")_$rate"
    element=$(echo "$uri" | tr ':' '-')
    export GST_REGISTRY="$base.gst-registry.bin"  # its own: tests run at once
    ulimit -c 0  # hosts that crash leave no core file
    "$check" make-wav "$base.in.wav" "$rate" "$channels" $((rate / 4)) 1 s16
    rm -f "$base.out.wav" "$base.log"
    said=""       # the host's words for the refusal
    status=0      # its exit status
    case "$host" in
    lv2apply)
        need "$tool" lilv-utils
        # lv2apply 0.24 does not check the instance it gets and crashes.
        "$check" make-wav "$base.in.wav" "$rate" "$channels" $((rate / 4)) 1 s16-float
        "$tool" -i "$base.in.wav" -o "$base.out.wav" "$uri" >"$base.log" 2>&1 || status=$?
        ;;
    ffmpeg)
        need "$tool" ffmpeg
        said="Failed to instantiate <$uri>"
        "$tool" -nostdin -hide_banner -loglevel error -y -i "$base.in.wav" \
            -af "lv2=p='${uri//:/\\:}'" -c:a pcm_f32le "$base.out.wav" >"$base.log" 2>&1 || status=$?
        ;;
    gst-launch)
        need "$tool" gstreamer1.0-tools
        said="not-negotiated"
        "$tool" filesrc "location=$base.in.wav" ! wavparse ! audioconvert ! "$element" \
            ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink "location=$base.out.wav" \
            >"$base.log" 2>&1 || status=$?
        ;;
    playbin)
        need "$tool" gstreamer1.0-tools
        said="not-negotiated"
        playbin_run "$tool" "$element" >"$base.log" 2>&1 || status=$?
        ;;
    ecasound)
        need "$tool" ecasound
        # ecasound 2.9.3 does not check the instance either, and crashes.
        "$tool" -q -i "$base.in.wav" "-elv2:$uri" -f:f32_le,"$channels","$rate" \
            -o "$base.out.wav" >"$base.log" 2>&1 || status=$?
        ;;
    lv2file)
        need "$tool" lv2file
        said="Failed to instantiate plugin!"
        "$check" make-wav "$base.in.wav" "$rate" "$channels" $((rate / 4)) 1 s16-float
        "$tool" -i "$base.in.wav" -o "$base.out.wav" "$uri" >"$base.log" 2>&1 || status=$?
        ;;
    jalv)
        need "$tool" jalv
        need pw-jack pipewire-jack
        said="Failed to instantiate plugin."
        pw_new "$base.pw"
        pw_start
        timeout 20 pw-jack "$tool" -n vemo_jalv "$uri" </dev/null >"$base.log" 2>&1 || status=$?
        [ "$status" -ne 124 ] || { cat "$base.log"; echo "jalv kept running" >&2; exit 1; }
        ;;
    pipewire)
        # The graph cannot start: the virtual sink is there, and what plays
        # into it comes out as silence. PipeWire itself keeps running.
        said="cannot create plugin instance"
        pw_new "$base.pw"
        pw_filter_chain "$5" "$6"
        pw_start
        wait_for "the filter-chain's sink" 10 has_port "$sink:playback_FL"
        "$check" make-wav "$base.in.wav" "$rate" 2 $((rate / 4)) 1 s16 $((rate / 2)) $((rate / 4))
        pw_play_into_sink "$base.in.wav" "$base.out.wav"
        cp "$pw_root/pipewire.log" "$base.log"
        status=1
        ;;
    *)
        echo "unknown host $host" >&2
        exit 2
        ;;
    esac
    cat "$base.log"
    echo "exit status $status"
    [ "$status" -ne 0 ] || { echo "$host ran $uri at $rate Hz" >&2; exit 1; }
    if [ -n "$said" ] && ! grep -qF -- "$said" "$base.log"; then
        echo "$host did not say \"$said\"" >&2
        exit 1
    fi
    "$check" silent "$base.out.wav"
    echo "$host: $uri refused at $rate Hz"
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
host-pipewire)
    dir=$1 readme=$2 doc=$3
    pw_new "$dir/pipewire_$rate"
    pw_filter_chain "$readme" "$doc"
    pw_start
    if ! wait_for "the filter-chain's sink" 10 has_port "$sink:playback_FL"; then
        tail -20 "$pw_root/pipewire.log" >&2
        exit 1
    fi
    base="$dir/pipewire_$(name "$uri")_$rate"
    # Half a second of silence first, while the player's links come up one
    # by one; silence after, to push the signal through a player that drops
    # the end of its last block.
    "$check" make-wav "$base.in.wav" "$rate" 2 $((rate / 4)) "${bands}2" s16 $((rate / 2)) \
        $((8192 * rate / 48000))
    pw_play_into_sink "$base.in.wav" "$base.out.wav"
    # Within one 16-bit step: should the graph have run the plugin longer
    # than the search covers, or started it anew, its filter state and dither
    # would differ from the reference's in the last bits.
    "$check" compare "$base.in.wav" "$base.out.wav" "$bands" --align --lsb 1 "${controls[@]}"
    ;;
host-*)
    dir=$1 uri=$2 bands=$3 channels=$4 preset=$5 change=$6 helper=${7:-}
    host=${mode#host-}
    base="$dir/host_${host}_$(name "$uri")_$rate"
    # The controls in port order: the preset's levels with the change.
    controls=()
    while read -r sym value; do controls+=("$sym=$value"); done \
        < <("$check" controls "$bands" "$preset" "$change")
    format=s16
    lead=0
    compare=(--preset "$preset")
    case "$host" in
    lv2apply)
        need "$tool" lilv-utils
        # lv2apply writes the input's format through libsndfile, which
        # scales floats to 16 bits by 32767, not 32768: the 16-bit signal
        # goes in and out as floats. It has no presets: the preset's
        # levels are set as controls.
        format=s16-float
        args=()
        for c in "${controls[@]}"; do args+=(-c "${c%%=*}" "${c#*=}"); done
        run=("$tool" -i "$base.in.wav" -o "$base.out.wav" "${args[@]}" "$uri")
        ;;
    ffmpeg)
        need "$tool" ffmpeg
        # FFmpeg converts 16 bits to float by 1/32768, exactly; its lv2
        # filter has no presets: the levels are set as controls.
        run=("$tool" -nostdin -hide_banner -loglevel error -y -i "$base.in.wav"
             -af "lv2=p='${uri//:/\\:}':c=$(IFS='|'; echo "${controls[*]}")"
             -c:a pcm_f32le "$base.out.wav")
        ;;
    gstreamer)
        need "$tool" gstreamer1.0-tools
        [ -n "$helper" ] && [ -x "$helper" ] ||
            skip "the GStreamer preset program is not built (Debian package libgstreamer1.0-dev)"
        export GST_REGISTRY="$base.gst-registry.bin"  # its own: tests run at once
        element=$(echo "$uri" | tr ':' '-')
        listed=$("$tool" lv2 2>&1 || true)
        grep -q "^ *$element:" <<<"$listed" ||
            { echo "$listed" >&2; echo "GStreamer does not list $element" >&2; exit 1; }
        # The preset by the name GStreamer lists for it; audioconvert turns
        # 16 bits into float by 1/32768, exactly.
        label=$("$helper" "fakesrc ! $element name=eq ! fakesink" eq - | grep "^Preset $preset: " || true)
        [ -n "$label" ] || { echo "GStreamer lists no preset \"Preset $preset: ...\"" >&2; exit 1; }
        run=("$helper" "filesrc location=$base.in.wav ! wavparse ! audioconvert ! $element name=eq
              ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location=$base.out.wav"
             eq "$label" "$change")
        ;;
    gst-launch)
        need "$tool" gstreamer1.0-tools
        # The plugin as a media player's pipeline has it, a level set as a
        # property; no preset (gst-launch-1.0 has no way to load one).
        export GST_REGISTRY="$base.gst-registry.bin"  # its own: tests run at once
        element=$(echo "$uri" | tr ':' '-')
        run=("$tool" -q filesrc "location=$base.in.wav" ! wavparse ! audioconvert ! "$element" "$change"
             ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink "location=$base.out.wav")
        # GStreamer's lv2 element starts toggles at false whatever their
        # lv2:default: here the levels are the library's own.
        compare+=(matched=0)
        ;;
    playbin)
        need "$tool" gstreamer1.0-tools
        # What a GStreamer media player runs: playbin, here with the plugin
        # at the head of its audio sink, as a bin described in text.
        export GST_REGISTRY="$base.gst-registry.bin"  # its own: tests run at once
        element=$(echo "$uri" | tr ':' '-')
        # The controls in dB (matched=true; GStreamer starts it at false).
        run=(playbin_run "$tool" "$element matched=true $change")
        ;;
    ecasound)
        need "$tool" ecasound
        # -elv2:URI,VALUE,... takes every control in port order. ecasound
        # has no LV2 presets, and limits its float output to full scale.
        values=$(printf ',%s' "${controls[@]#*=}")
        run=("$tool" -q -i "$base.in.wav" "-elv2:$uri$values" -f:f32_le,"$channels","$rate"
             -o "$base.out.wav")
        compare+=(--clip)
        ;;
    jalv)
        need "$tool" jalv
        need pw-jack pipewire-jack
        run=(jalv_run "$tool")
        # jalv passes floats through untouched: bit for bit, once the
        # silence it ran the plugin on before the signal is found.
        compare+=(--align)
        lead=$((rate / 2))
        ;;
    lv2file)
        need "$tool" lv2file
        # lv2file writes the input's format (as lv2apply does: floats in and
        # out). Without --ignore-clipping it limits its output to full scale
        # in the block where it first finds a sample beyond, and then warns
        # and writes the rest as it comes.
        format=s16-float
        label=$("$tool" -L "$uri" | sed -n "s/^Preset: \(Preset $preset: .*\)/\1/p")
        [ -n "$label" ] || { echo "lv2file lists no preset \"Preset $preset: ...\"" >&2; exit 1; }
        run=("$tool" --ignore-clipping -i "$base.in.wav" -o "$base.out.wav" -P "$label"
             -p "${change%%=*}:${change#*=}" "$uri")
        ;;
    *)
        echo "unknown host $host" >&2
        exit 2
        ;;
    esac
    # Silence after the signal: its filters' tail.
    "$check" make-wav "$base.in.wav" "$rate" "$channels" $((rate / 4)) "$bands$channels" \
        "$format" "$lead" $((8192 * rate / 48000))
    rm -f "$base.out.wav"
    echo "${run[*]}"
    "${run[@]}"
    "$check" compare "$base.in.wav" "$base.out.wav" "$bands" "${compare[@]}" "$change"
    ;;
*)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
