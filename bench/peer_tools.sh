# Sourced by the scripts that measure vemo against other equalizers
# (peers.sh, match_peers.sh): peers installed on demand, and the processor
# the figures come from. Set INSTALL=1 before using need or need_gst to let
# them install missing Debian packages (only when running as root).

apt_updated=0
# install_packages PACKAGE...: installs them, when allowed.
install_packages() {
  [ "${INSTALL:-0}" = 1 ] && [ "$(id -u)" -eq 0 ] || return 0
  if [ $apt_updated = 0 ]; then apt-get update -qq; apt_updated=1; fi
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

# need COMMAND PACKAGE...: whether COMMAND runs here, after installing the
# packages if it did not.
need() {
  local cmd=$1; shift
  command -v "$cmd" >/dev/null 2>&1 && return 0
  install_packages "$@"
  command -v "$cmd" >/dev/null 2>&1
}

# need_gst ELEMENT...: whether gst-launch-1.0 and each GStreamer element are
# there, after installing the tools and the base and good plugins if not.
gst_has() {
  local e
  for e in "$@"; do gst-inspect-1.0 "$e" >/dev/null 2>&1 || return 1; done
}
need_gst() {
  need gst-launch-1.0 gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good ||
    return 1
  gst_has "$@" && return 0
  install_packages gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gst_has "$@"
}

# The processor: model name, family and model numbers, vector units.
processor() {
  awk -F': ' '
    /^model name/ && !n { n = $2 } /^cpu family/ && !f { f = $2 } /^model\t/ && !m { m = $2 }
    /^flags/ && !v { v = " " $2 " " }
    END {
      split("sse2 avx2 avx512f avx512dq avx512bw avx512vl asimd", want, " ")
      for (i = 1; i in want; i++) if (index(v, " " want[i] " ")) u = u (u ? " " : "") want[i]
      printf "%s%s%s", n ? n : "unknown processor", f ? ", family " f " model " m : "",
             u ? ", vector units: " u : ""
    }
  ' /proc/cpuinfo 2>/dev/null || echo "unknown processor"
}
