# The one table behind the LV2 bundle: plugin URIs, the four layouts' centre
# frequencies (Hz, lowest band first; they name the band ports) and the five
# built-in level curves offered as presets. The .ttl files and a header for
# the tests are generated from it.

set(VEMO_LV2_PROJECT_URI "urn:vemo:lv2")
# No licence file ships yet; change this one place when the project picks one.
set(VEMO_LV2_LICENSE_URI "http://opensource.org/licenses/isc")
# LV2 interface version of the plugins: even minor versions are releases.
# Bump the micro version for fixes, the minor version when ports or presets
# change compatibly (port symbols never change: hosts save them).
set(VEMO_LV2_MINOR_VERSION 2)
set(VEMO_LV2_MICRO_VERSION 0)

set(VEMO_LV2_LAYOUTS 10 15 25 31)
# Octave bands (at 22050 Hz the library's top band moves to 11 kHz).
set(VEMO_LV2_FREQS_10 31 62 125 250 500 1000 2000 4000 8000 16000)
# Two-thirds octave bands.
set(VEMO_LV2_FREQS_15 40 63 100 160 250 400 630 1000 1600 2500 4000 6300 10000 14000 16000)
# Third-octave bands.
set(VEMO_LV2_FREQS_25 20 31.5 40 50 80 100 125 160 250 315 400 500 800 1000 1250 1600 2500
                      3150 4000 5000 8000 10000 12500 16000 20000)
set(VEMO_LV2_FREQS_31 20 25 31.5 40 50 63 80 100 125 160 200 250 315 400 500 630 800 1000
                      1250 1600 2000 2500 3150 4000 5000 6300 8000 10000 12500 16000 20000)

# Control ranges, dB.
set(VEMO_LV2_LEVEL_MIN -20.0)
set(VEMO_LV2_LEVEL_MAX 20.0)

# Built-in level curves, dB, applied by position to bands 1..15 (a 10-band
# plugin takes the first ten; bands above 15 stay at 0 dB). The preamp stays
# at 0 dB.
set(VEMO_LV2_PRESET_COUNT 5)
set(VEMO_LV2_PRESET_0 3.5 3.0 4.0 4.0 -1.5 1.5 -4.0 -3.0 -4.0 -3.5 4.0 -2.5 4.0 4.0 2.0)
set(VEMO_LV2_PRESET_1 -1.0 1.5 2.0 -0.5 0.0 1.5 0.0 0.0 -2.0 0.0 1.0 0.0 1.5 1.0 0.0)
set(VEMO_LV2_PRESET_2 -5.5 -2.0 1.5 3.5 1.0 -3.5 -0.5 -2.0 -7.5 -3.0 3.0 -2.0 -1.0 1.5 2.0)
set(VEMO_LV2_PRESET_3 -6.0 -2.5 1.5 -3.0 0.0 -1.0 2.5 5.5 2.5 4.0 5.5 6.5 1.5 -2.5 -3.5)
set(VEMO_LV2_PRESET_4 -5.0 6.5 9.0 9.0 9.0 9.0 0.0 -4.0 -6.0 -7.5 -7.0 -8.0 -7.5 -8.5 -8.5)
