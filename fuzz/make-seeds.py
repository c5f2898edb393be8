#!/usr/bin/env python3
"""Writes the fuzzers' seed inputs into fuzz/corpus/.

Every seed is two answer-selector bytes followed by a WAV file (see
fuzz_input.h): the low four bits of each selector index the table of console
answers, bit 4 of the first one puts a PolarFooter beside the program.

corpus/headers/ holds small headers, one per malformed-input class;
corpus/recordings/ holds the two recordings with a tone, for the whole run.
Run it again after changing the table below; it replaces both folders.
"""

import math
import pathlib
import re
import shutil
import struct

HERE = pathlib.Path(__file__).resolve().parent

# The table of console answers and the footer flag, read from fuzz_input.h so
# that the seeds and the targets cannot disagree.
FUZZ_INPUT = (HERE / "fuzz_input.h").read_text()
ANSWERS = re.findall(r'"([^"]*)"', re.search(r"kAnswers\[16\] = \{(.*?)\};", FUZZ_INPUT, re.S).group(1))
assert len(ANSWERS) == 16, "fuzz_input.h: kAnswers must hold 16 answers"
FOOTER = int(re.search(r"kFooterFlag = (0x[0-9A-Fa-f]+);", FUZZ_INPUT).group(1), 16)


def prefix(start, rotations="5", footer=True):
    first = ANSWERS.index(start) | (FOOTER if footer else 0)
    return bytes([first, ANSWERS.index(rotations)])


def header(rate=44100, bits=16, channels=2, seconds=20.0, **fields):
    """The canonical 44-byte header; keyword arguments override single fields."""
    align = channels * (bits // 8)
    values = {
        "chunk_id": b"RIFF", "format": b"WAVE", "subchunk1_id": b"fmt ",
        "subchunk1_size": 16, "audio_format": 1, "channels": channels,
        "rate": rate, "byte_rate": rate * align, "align": align, "bits": bits,
        "subchunk2_id": b"data",
        "subchunk2_size": int(round(seconds * rate)) * align,
    }
    values["chunk_size"] = 36 + values["subchunk2_size"]
    values.update(fields)
    # Sizes are written as the 32-bit patterns they are: "<I" after masking.
    u32 = lambda v: struct.pack("<I", v & 0xFFFFFFFF)
    u16 = lambda v: struct.pack("<H", v & 0xFFFF)
    return (values["chunk_id"] + u32(values["chunk_size"]) + values["format"] +
            values["subchunk1_id"] + u32(values["subchunk1_size"]) +
            u16(values["audio_format"]) + u16(values["channels"]) + u32(values["rate"]) +
            u32(values["byte_rate"]) + u16(values["align"]) + u16(values["bits"]) +
            values["subchunk2_id"] + u32(values["subchunk2_size"]))


def tone(rate, bits, seconds, tone_hz=1000.0, flutter_hz=4.0, flutter_percent=0.1,
         channels=2, encoding="int"):
    """Payload of a tone whose speed varies by flutter_percent at flutter_hz, on
    every channel: signed integers ("int"; 8 bits are unsigned), or "float"."""
    full_scale = (1 << (bits - 1)) - 1
    w = 2.0 * math.pi * flutter_hz
    out = bytearray()
    for n in range(int(round(seconds * rate))):
        t = n / rate
        stretched = t + flutter_percent / 100.0 * (1.0 - math.cos(w * t)) / w
        value = 0.5 * math.sin(2.0 * math.pi * tone_hz * stretched)
        if encoding == "float":
            sample = struct.pack("<f" if bits == 32 else "<d", value)
        elif bits == 8:
            sample = bytes([int(round(value * full_scale)) + 128])
        else:
            sample = (int(round(value * full_scale)) & ((1 << bits) - 1)).to_bytes(bits // 8, "little")
        out += sample * channels
    return bytes(out)


def header_seeds():
    canonical = header()
    shifted = bytearray(header(subchunk1_size=18))
    shifted[36:36] = b"\x00\x00"
    seeds = {
        # Accepted layouts; the file holds only the header, so the block is silent.
        "canonical-16bit-stereo": prefix("1") + canonical,
        "canonical-24bit-stereo-96k": prefix("1") + header(rate=96000, bits=24),
        "mono-8k": prefix("1") + header(rate=8000, channels=1),
        "channels-0": prefix("1") + header(channels=0, align=4, byte_rate=176400),
        "channels-6": prefix("1") + header(channels=6),
        "non-pcm-ids-and-sizes": prefix("1") + header(chunk_id=b"RIFX", format=b"AVI ",
                                                      subchunk1_id=b"junk", audio_format=3,
                                                      subchunk1_size=40, chunk_size=7),
        # Zero divisors and sizes.
        "bits-0": prefix("1") + header(bits=0, align=4, byte_rate=176400),
        "bits-4": prefix("1") + header(bits=4, align=4, byte_rate=176400),
        "bits-8": prefix("1") + header(bits=8),
        "bits-32": prefix("1") + header(bits=32),
        "bits-40": prefix("1") + header(bits=40),
        "bits-65535": prefix("1") + header(bits=65535, align=4, byte_rate=176400),
        # Sample formats beyond 16 and 24-bit integers, and frames of many channels.
        "bits-20-in-3-bytes": prefix("1") + header(bits=20, align=6, byte_rate=264600,
                                                   subchunk2_size=20 * 264600),
        "float-32": prefix("1") + header(bits=32, audio_format=3),
        "float-64": prefix("1") + header(bits=64, audio_format=3),
        "float-16": prefix("1") + header(bits=16, audio_format=3),
        "channels-4-24bit": prefix("1") + header(bits=24, channels=4),
        "channels-32767": prefix("1") + header(rate=8000, channels=32767),
        "align-not-a-multiple": prefix("1") + header(align=5),
        "block-align-0": prefix("5", "1") + header(align=0),
        "byte-rate-0": prefix("1") + header(byte_rate=0),
        "byte-rate-0-no-payload": prefix("1") + header(byte_rate=0, subchunk2_size=0),
        "byte-rate-0-negative-size": prefix("1") + header(byte_rate=0, subchunk2_size=0x80000000),
        "sample-rate-0": prefix("1") + header(rate=0, byte_rate=176400),
        # Absurd rates and fields read as signed.
        "sample-rate-4000": prefix("1") + header(rate=4000),
        "sample-rate-768001": prefix("1") + header(rate=768001, byte_rate=1),
        "sample-rate-negative": prefix("1") + header(rate=0x80000000, byte_rate=176400),
        "sample-rate-largest": prefix("1") + header(rate=0x7FFFFFFF, byte_rate=1),
        "rate-times-align-overflows": prefix("67000") + header(rate=768000, bits=32,
                                                               align=65535, byte_rate=1,
                                                               subchunk2_size=0x7FFFFFFF),
        "sizes-top-bit": prefix("1") + header(subchunk2_size=0x80000000, chunk_size=0x80000024),
        "sizes-largest": prefix("4294967296") + header(subchunk2_size=0x7FFFFFFF,
                                                       chunk_size=0x7FFFFFFF, byte_rate=1),
        # Not identified as WAV data.
        "data-upper-case": prefix("1") + header(subchunk2_id=b"DATA"),
        "format-chunk-18": prefix("1") + bytes(shifted),
        # Start answers the dialogue must refuse or survive.
        "start-nan": prefix("nan") + canonical,
        "start-inf": prefix("inf") + header(byte_rate=0),
        "start-minus-inf": prefix("-inf") + canonical,
        "start-negative": prefix("-1", "-1") + canonical,
        "start-huge": prefix("1e300", "1e300") + header(byte_rate=0),
        "start-text": prefix("abc") + canonical,
        "start-end-of-input": prefix("") + canonical,
        "start-last-accepted": prefix("10.05", "nan") + header(seconds=20.1),
    }
    # Files cut off inside the header, at every field boundary worth a look.
    for length in (0, 1, 4, 22, 36, 39, 40, 42, 43):
        seeds[f"cut-at-{length}"] = prefix("0") + canonical[:length]
    return seeds


def recording_seeds():
    return {
        # A complete recording: 10.05 s, so start 0 is the one accepted start.
        "tone-8k-16bit-10s": prefix("0", "5") + header(rate=8000, seconds=10.05) +
        tone(8000, 16, 10.05),
        # The header promises 20 s, the file ends after 1 s: most of the block
        # reads as silence. No footer: the document still completes.
        "tone-8k-24bit-cut-short": prefix("0.5", "1", footer=False) +
        header(rate=8000, bits=24, seconds=20.0) + tone(8000, 24, 1.0),
        # One channel of unsigned 8-bit samples, and four of 32-bit float.
        "tone-8k-8bit-mono": prefix("0", "1") + header(rate=8000, bits=8, channels=1, seconds=10.05) +
        tone(8000, 8, 10.05, channels=1),
        "tone-8k-float-4-channels": prefix("0", "1") +
        header(rate=8000, bits=32, channels=4, seconds=10.05, audio_format=3) +
        tone(8000, 32, 10.05, channels=4, encoding="float"),
    }


def write(folder, seeds):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    for name, data in seeds.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    write(HERE / "corpus" / "headers", header_seeds())
    write(HERE / "corpus" / "recordings", recording_seeds())
