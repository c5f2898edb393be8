#!/usr/bin/env python3
"""Writes the seed files of the meter's WAV reader into fuzz/corpus/meter-wav/.

Each seed is a whole WAV file, no prefix: one per layout the reader accepts
(every sample format, chunk orders, RF64), per data size that does not match
the file, and per class of refusal. All are small, so that mutations stay
fast. Run it again after changing the table below; it replaces the folder.
"""

import math
import pathlib
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent

PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE
GUID_TAIL = bytes([0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71])


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def u64(v):
    return struct.pack("<Q", v)


def chunk(name, body, size=None, pad=True):
    out = name + u32(len(body) if size is None else size) + body
    return out + (b"\0" if pad and len(body) % 2 else b"")


def fmt(tag=PCM, channels=2, rate=48000, bits=16, align=None, size=16, valid=None, sub=PCM):
    align = channels * ((bits + 7) // 8) if align is None else align
    body = u16(tag) + u16(channels) + u32(rate) + u32(rate * align) + u16(align) + u16(bits)
    if size >= 18:
        body += u16(22 if size >= 40 else 0)
    if size >= 40:
        body += u16(bits if valid is None else valid) + u32(0) + u32(sub) + GUID_TAIL
    return chunk(b"fmt ", body[:size].ljust(size, b"\0"))


def wav(*chunks, riff=b"RIFF", size=None):
    body = b"WAVE" + b"".join(chunks)
    return riff + u32(len(body) if size is None else size) + body


def ds64(data_size, riff_size=0, samples=0, table=()):
    body = u64(riff_size) + u64(data_size) + u64(samples) + u32(len(table))
    for name, size in table:
        body += name + u64(size)
    return chunk(b"ds64", body)


def sine_codes(frames, channels, bits):
    top = (1 << (bits - 1)) - 1
    return [round(top * 0.5 * math.sin(2 * math.pi * 3150 * n / 48000 + c))
            for n in range(frames) for c in range(channels)]


def pcm(frames, channels, bits, container=None):
    width = (container if container else bits + 7) // 8
    shift = 8 * width - bits
    out = b""
    for code in sine_codes(frames, channels, bits):
        code <<= shift
        out += (code + 128).to_bytes(1, "little") if width == 1 else \
            code.to_bytes(width, "little", signed=True)
    return out


def floats(frames, channels, bits, special=None):
    values = [0.5 * math.sin(2 * math.pi * 3150 * n / 48000 + c)
              for n in range(frames) for c in range(channels)]
    if special is not None:
        values[len(values) // 2] = special
    return b"".join(struct.pack("<f" if bits == 32 else "<d", v) for v in values)


def data(samples, size=None, pad=True):
    return chunk(b"data", samples, size, pad)


def seeds():
    stereo16 = fmt()
    audio16 = pcm(64, 2, 16)
    list_odd = chunk(b"LIST", b"INFOICMT" + u32(5) + b"hello")
    return {
        # Every sample layout.
        "pcm8-mono": wav(fmt(channels=1, bits=8), data(pcm(63, 1, 8))),
        "pcm16-stereo": wav(stereo16, data(audio16)),
        "pcm24-mono-fmt18": wav(fmt(channels=1, bits=24, size=18), data(pcm(64, 1, 24))),
        "pcm32-stereo": wav(fmt(bits=32), data(pcm(32, 2, 32))),
        "pcm20-in-24": wav(fmt(bits=20), data(pcm(32, 2, 20, 24))),
        "float32-mono": wav(fmt(FLOAT, 1, bits=32, size=18), data(floats(64, 1, 32))),
        "float64-stereo": wav(fmt(FLOAT, 2, bits=64), data(floats(32, 2, 64))),
        "float32-nan": wav(fmt(FLOAT, 2, bits=32), data(floats(16, 2, 32, float("nan")))),
        "float64-inf": wav(fmt(FLOAT, 1, bits=64), data(floats(16, 1, 64, float("-inf")))),
        "extensible-pcm24-6ch": wav(fmt(EXTENSIBLE, 6, bits=24, size=40), data(pcm(16, 6, 24))),
        "extensible-24-in-32": wav(fmt(EXTENSIBLE, 2, bits=32, size=40, valid=24),
                                   data(pcm(32, 2, 24, 32))),
        "extensible-float32": wav(fmt(EXTENSIBLE, 2, bits=32, size=40, sub=FLOAT),
                                  data(floats(32, 2, 32))),
        "extensible-adpcm-guid": wav(fmt(EXTENSIBLE, 1, bits=16, size=40, sub=2),
                                     data(pcm(16, 1, 16))),
        # Chunk orders and padding.
        "junk-bext-fact-list": wav(chunk(b"JUNK", bytes(28)), stereo16, chunk(b"bext", bytes(64)),
                                   chunk(b"fact", u32(64)), list_odd, data(audio16)),
        "data-before-fmt-odd": wav(data(pcm(7, 1, 8)), chunk(b"iXML", b"<BWFXML/>"),
                                   fmt(channels=1, bits=8)),
        "list-peak-after-data": wav(stereo16, data(audio16), list_odd, chunk(b"PEAK", bytes(24))),
        "last-chunk-unpadded": wav(fmt(channels=1, bits=8), data(pcm(9, 1, 8), pad=False)),
        # RF64 and BW64.
        "rf64": wav(ds64(len(audio16)), stereo16, data(audio16, 0xFFFFFFFF), riff=b"RF64",
                    size=0xFFFFFFFF),
        "bw64-table": wav(ds64(len(audio16), table=[(b"LIST", 8)]), stereo16,
                          chunk(b"LIST", b"INFOxxxx", 0xFFFFFFFF), data(audio16, 0xFFFFFFFF),
                          riff=b"BW64", size=0xFFFFFFFF),
        "rf64-beyond-4gib": wav(ds64((1 << 32) + 256), stereo16, data(audio16, 0xFFFFFFFF),
                                riff=b"RF64", size=0xFFFFFFFF),
        "rf64-no-ds64": wav(stereo16, data(audio16, 0xFFFFFFFF), riff=b"RF64", size=0xFFFFFFFF),
        # A ds64 table of 2000 entries, the chunks' own listed last, and 2000
        # chunks sized by it: the hostile layout whose cost must stay linear.
        "rf64-many-chunks": wav(ds64(len(audio16),
                                     table=[(b"x%03d" % (i % 1000), 0) for i in range(1999)] +
                                     [(b"JUNK", 0)]),
                                *[chunk(b"JUNK", b"", 0xFFFFFFFF)] * 2000, stereo16,
                                data(audio16, 0xFFFFFFFF), riff=b"RF64", size=0xFFFFFFFF),
        # A data chunk declared shorter than the audio after it.
        "data-declared-short": wav(stereo16, data(audio16, 16)),
        # Data sizes that do not match the file.
        "data-cut-short": wav(stereo16, data(audio16 + b"\x01\x02", 100000)),
        "sizes-unset-ffffffff": wav(stereo16, data(audio16, 0xFFFFFFFF), size=0xFFFFFFFF),
        "sizes-unset-zero": wav(stereo16, data(audio16, 0), size=0),
        "data-empty": wav(stereo16, data(b"")),
        # Refusals.
        "adpcm": wav(fmt(2, 1, bits=4, align=256), data(bytes(256))),
        "channels-0": wav(fmt(channels=0, align=2), data(audio16)),
        "rate-0": wav(fmt(rate=0), data(audio16)),
        "block-align-wrong": wav(fmt(align=3), data(audio16)),
        "fmt-short": wav(chunk(b"fmt ", bytes(14)), data(audio16)),
        "chunk-past-end": wav(stereo16, chunk(b"LIST", b"INFO", 5000), data(audio16)),
        "no-data": wav(stereo16, list_odd),
        "rifx": wav(stereo16, data(audio16), riff=b"RIFX"),
        "cut-in-header": wav(stereo16, data(audio16))[:30],
    }


if __name__ == "__main__":
    folder = HERE / "corpus" / "meter-wav"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, contents in seeds().items():
        (folder / name).write_bytes(contents)
