#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (corpus/<target>/).

The files are committed; run this only to change them. The files named by
a hash beside them were added by fuzzing (a coverage merge of a long run's
corpus): each reaches code the written seeds do not. The fuzz_api seeds
are small programs in the target's input format (see fuzz_api.cpp): one
byte per step (low four bits the call, high four the slot), then the call's
arguments as selector bytes.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Selector bytes, by the tables in fuzz_api.cpp.
INT = {0: 0, 1: 1, -1: 2, 2: 3, 3: 4, 7: 5, 9: 6, 10: 7, 11: 8, 14: 9, 15: 10, 16: 11,
       24: 12, 25: 13, 26: 14, 30: 15, 31: 16, 32: 17, 33: 18, 64: 19, -32: 20,
       'INT_MIN': 21, 'INT_MAX': 22}
RATE = {8000: 0, 16000: 1, 22050: 2, 32000: 3, 44100: 4, 48000: 5, 11025: 6, 0: 7, 96000: 8}
LEVEL = {'0': 0, '-0': 1, 'nan': 2, '-nan': 3, 'inf': 4, '-inf': 5, 'max': 6, '-max': 7,
         'denorm': 8, '-denorm': 9, 'min': 10, '1e300': 11, '-1e300': 12, '1e39': 13,
         '3.5e38': 14, '1e30': 15, '1260': 16, '1130': 17, '1000': 18, '88.7': 19,
         '-1000': 20, '20': 21, '-20': 22, '12': 23, '-12': 24}


def i(v):
    """An Int(): from the table, or raw 32 bits."""
    if v in INT:
        return bytes([INT[v]])
    return bytes([210]) + struct.pack('<i', v)


def init(slot, bands, rate, channels, preset=-1):
    r = bytes([RATE[rate]]) if rate in RATE else bytes([230]) + i(rate)
    ch = bytes([channels - 1]) if channels in (1, 2) else bytes([250]) + i(channels)
    return bytes([slot << 4 | 0]) + i(bands) + r + ch + i(preset)


def uninit(slot):
    return bytes([slot << 4 | 3])


def level(v):
    if isinstance(v, str):
        return bytes([LEVEL[v]])
    q = int(round(v * 4)) + 128          # -32..32 dB in quarter steps
    return bytes([100, q])


def setparam(slot, count, preamp, levels, null_ctx=False, null_levels=False):
    flags = 0x00 if null_ctx else 0x01
    if null_levels:
        flags |= 0x30
    c = i(count)
    out = bytes([slot << 4 | 4, flags]) + c + level(preamp)
    n = 0 if not isinstance(count, int) or count <= 0 else min(count, 32)
    if count == 'INT_MAX':
        n = 32
    for k in range(n):
        out += level(levels[k % len(levels)] if levels else 0)
    return out


def length(n):
    if n == 0:
        return bytes([0])
    if n in (1, -1):
        return bytes([1 if n == 1 else 9])
    if n == -2:
        return bytes([2])
    if n == -2**31:
        return bytes([10])  # selector 2, odd: INT_MIN
    if n < 0:
        return bytes([3]) + struct.pack('<I', -n)
    if n < 256:
        return bytes([4, n])
    return bytes([6]) + struct.pack('<I', n)


def process(slot, in_place, n, samples=(), seed=1, null_ctx=False, null_in=False,
            null_out=False):
    flags = 0x00 if null_ctx else 0x01
    if null_in:
        flags |= 0x38
    if null_out:
        flags |= 0xC0
    op = slot << 4 | (7 if in_place else 11)
    data = struct.pack('<%dh' % len(samples), *samples)
    return (bytes([op, flags]) + length(n) + bytes([len(samples)]) + data +
            struct.pack('<I', seed))


EXTREMES = [0, 1, -1, 32767, -32768, 1000, -1000, 2, -2, 16384, -16385]

SEEDS = {
    'stereo_basic': init(0, 10, 44100, 2, 0) + process(0, True, 512, EXTREMES) +
    setparam(0, 10, 0.0, [3, 2, 0, 0, 0, 0, 0, 1, 2, 3]) + process(0, False, 400, EXTREMES) +
    uninit(0),
    'mono_31_bands_48k': init(1, 31, 48000, 1, 4) + process(1, False, 2000, seed=7) +
    setparam(1, 31, -12, [12, -12, 6]) + process(1, True, 3001, seed=9) + uninit(1),
    'refused_creations': init(0, 10, 11025, 1) + init(0, 10, 44100, 3) + init(0, 33, 48000, 2) +
    init(0, 'INT_MAX', 44100, 1) + init(0, 10, 96000, 2) + init(0, 10, 0, 1) +
    process(0, True, 100) + setparam(0, 10, 0.0, [1]) + uninit(0),
    'no_bands': init(0, 0, 44100, 2) + process(0, True, 300, EXTREMES) +
    init(1, -1, 16000, 1) + init(2, 'INT_MIN', 8000, 2) + setparam(2, 32, 6, [20]) +
    process(2, False, 256, EXTREMES) + process(1, True, 99),
    'odd_and_negative_lengths': init(0, 15, 32000, 2) + process(0, True, 7, EXTREMES) +
    process(0, False, 7, EXTREMES) + process(0, True, 1) + process(0, False, -1) +
    process(0, True, -2) + process(0, True, -123456) + process(0, False, 0) +
    process(0, True, 2, [32767]) + process(0, False, 3, [-32768]),
    'non_finite_levels': init(0, 31, 44100, 2) +
    setparam(0, 31, 'nan', ['0']) + process(0, True, 200, EXTREMES) +
    setparam(0, 31, 'inf', ['0']) + process(0, False, 200, EXTREMES) +
    setparam(0, 31, '0', ['inf', '-inf', 'nan', 'max', 'denorm']) + process(0, True, 600) +
    setparam(0, 'INT_MAX', '1000', ['-1e300']) + process(0, True, 400, EXTREMES) +
    setparam(0, 0, '-inf', []) + process(0, False, 100),
    'huge_levels_22050': init(2, 31, 22050, 1, 1) + setparam(2, 10, '1130', ['1260', '88.7']) +
    process(2, True, 1000, EXTREMES) + setparam(2, 10, '3.5e38', ['1e39', '1e30']) +
    process(2, False, 1000, EXTREMES) + uninit(2),
    'null_arguments': init(0, 10, 44100, 1) + process(0, True, 64, null_ctx=True) +
    process(0, True, 64, null_in=True) + process(0, False, 64, null_in=True) +
    process(0, False, 64, null_out=True) + setparam(0, 10, 0.0, [1], null_ctx=True) +
    setparam(0, 10, 3.0, [1], null_levels=True) + uninit(1) + bytes([0x0F]) +
    process(1, True, 64),
    'many_slots': init(0, 25, 48000, 2, 2) + init(1, 10, 44100, 1, 3) + init(2, 7, 8000, 2) +
    process(0, True, 1024) + process(1, False, 1024) + process(2, True, 1026) +
    uninit(1) + init(1, 32, 44100, 2) + setparam(1, 33, 1.5, [-3, 4, 20, -20]) +
    process(1, True, 4096) + init(0, 31, 44100, 2) + process(0, False, 8190),
}


# fuzz_read: small audio files; the last byte of each seed is the target's
# settings byte (block size, band count, output path, preset).
def tone(frames, channels, scale=12000):
    out = []
    for n in range(frames):
        for c in range(channels):
            out.append(int(scale * math.sin(2 * math.pi * (440 + 220 * c) * n / 8000.0)))
    return out


def wav(rate, channels, samples, bits=16, fmt=1):
    width = bits // 8
    if fmt == 3:
        data = struct.pack('<%df' % len(samples), *[s / 32768.0 for s in samples])
    elif bits == 16:
        data = struct.pack('<%dh' % len(samples), *samples)
    elif bits == 8:
        data = bytes((s >> 8) + 128 for s in samples)
    else:  # 24
        data = b''.join(struct.pack('<i', s << 8)[1:] for s in samples)
    fmt_chunk = struct.pack('<HHIIHH', fmt, channels, rate, rate * channels * width,
                            channels * width, bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt_chunk)) + fmt_chunk
    body += b'data' + struct.pack('<I', len(data)) + data
    return b'RIFF' + struct.pack('<I', len(body)) + body


def au(rate, channels, samples):
    data = struct.pack('>%dh' % len(samples), *samples)
    return b'.snd' + struct.pack('>IIIII', 24, len(data), 3, rate, channels) + data


def aiff(rate, channels, samples):
    data = struct.pack('>%dh' % len(samples), *samples)
    frames = len(samples) // channels
    # 80-bit extended sample rate
    exp = 16383 + rate.bit_length() - 1
    mant = rate << (64 - rate.bit_length())
    ext = struct.pack('>HQ', exp, mant)
    comm = struct.pack('>hIh', channels, frames, 16) + ext
    ssnd = struct.pack('>II', 0, 0) + data
    body = b'AIFF' + b'COMM' + struct.pack('>I', len(comm)) + comm
    body += b'SSND' + struct.pack('>I', len(ssnd)) + ssnd
    return b'FORM' + struct.pack('>I', len(body)) + body


def read_seeds():
    mono = tone(300, 1)
    stereo = tone(300, 2)
    return {
        'wav_mono_44100': wav(44100, 1, mono) + bytes([0x00]),
        'wav_stereo_48000_float_path': wav(48000, 2, stereo) + bytes([0x1D]),
        'wav_stereo_22050_block7': wav(22050, 2, stereo + [5]) + bytes([0x2E]),
        'wav_8bit_8000': wav(8000, 1, mono, bits=8) + bytes([0x03]),
        'wav_24bit_16000': wav(16000, 2, stereo, bits=24) + bytes([0x41]),
        'wav_float_32000_clipping':
            wav(32000, 1, [40000, -40000] + mono, bits=32, fmt=3) + bytes([0x11]),
        'wav_three_channels': wav(44100, 3, tone(100, 3)) + bytes([0x00]),
        'wav_11025_refused': wav(11025, 1, mono) + bytes([0x00]),
        'wav_truncated': wav(44100, 2, stereo)[:301] + bytes([0x02]),
        'au_stereo_44100': au(44100, 2, stereo) + bytes([0x15]),
        'aiff_mono_48000': aiff(48000, 1, mono) + bytes([0x0A]),
        'not_audio': b'this is not an audio file\n' + bytes([0x00]),
    }


def main():
    for target, seeds in (('fuzz_api', SEEDS), ('fuzz_read', read_seeds()),
                          ('fuzz_eq_file', read_seeds())):
        out = os.path.join(HERE, 'corpus', target)
        os.makedirs(out, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(out, name), 'wb') as f:
                f.write(data)


if __name__ == '__main__':
    main()
