#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

The host-path seeds are the PngSuite images and three small public-domain images, each
followed by a block of host settings (see HostDecodeFuzzer.cpp for their layout); the other
targets start from a few structured inputs. Run from anywhere:
  fuzz/make_seeds.py <folder with the PngSuite files> <folder with the other images>
The output is deterministic, so the committed corpus can be rebuilt exactly."""
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SETTINGS_SIZE = 64
EXTRA_IMAGES = ["Transparency.png", "tango-icon-address-book-new-16.png", "tango-icon-address-book-new-32.png"]


def settings(variant, keep_checksums):
    """One block of host settings, read front to back by ReadSettings."""
    pieces = [[0, 0, 0, 0], [10, 11, 12, 13], [14, 0, 15, 9], [0, 0, 0, 0]][variant % 4]
    complete = variant % 5
    fail = 0x80 | (2 + variant % 5) if variant % 7 == 3 else 0
    code = variant % 14
    lie = 0xE0 | 3 if variant % 11 == 5 else 0
    width, height = 20 + variant % 100, 10 + (variant * 7) % 120
    depth = variant % 8
    flags_during = [0, 0x80, 0x1D | 0x80, 0x05, 0x60 | 0x80][variant % 5]
    flags_after = [0x01, 0x07, 0x18, 0x28, 0x1D][variant % 5]
    rect_a = bytes([variant % 8, 2, 3, 40, 50])
    rect_b = bytes([(variant + 3) % 8, 250, 5, 60, 70])
    actions = bytes([(variant + k) % 16 | (k << 4) for k in range(8)])
    after = (0xA5 + variant * 37) & 0xFF
    allocation = 0xC0 + variant % 40 if variant % 13 == 7 else 0
    block = bytes(pieces + [complete, fail, code, lie, variant % 8, width, height, depth, 3, 250])
    block += struct.pack(">II", flags_during, flags_after) + rect_a + rect_b + actions
    block += bytes([after, allocation]) + struct.pack(">I", 1000 + variant) + bytes([variant % 8, variant % 8])
    block += bytes([variant & 1, 0, 200, variant % 16]) + struct.pack(">I", 0x50484F54) + bytes([variant % 3])
    block += bytes([3 if keep_checksums else 0])
    assert len(block) == 58
    return block.ljust(SETTINGS_SIZE, b"\0")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def apng(width, height, color_type, frames, default_is_frame=True, interlace=0, plays=0, plte=b"", trns=b""):
    """An animated PNG of 8-bit samples: frames are (w, h, x, y, dispose, blend, rows), rows the
    filtered scanlines' raw samples as bytes; with default_is_frame, frames[0] is the default
    image, else the default image is a plain grey one of the image's size."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color_type]

    def data(w, h, seed):
        rng = random.Random(seed)
        pixels = [[bytes(rng.randrange(256) if color_type != 3 else rng.randrange(4) for _ in range(channels))
                   for _ in range(w)] for _ in range(h)]
        # Adam7 passes (first row, first column, row step, column step), or the whole image.
        passes = [(0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2), (1, 0, 2, 1)]
        rows = b""
        for r0, c0, dr, dc in passes if interlace else [(0, 0, 1, 1)]:
            if c0 >= w:
                continue
            for y in range(r0, h, dr):
                rows += b"\0" + b"".join(pixels[y][x] for x in range(c0, w, dc))
        return zlib.compress(rows)

    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, interlace))
    out += chunk(b"gAMA", struct.pack(">I", 65909)) + (chunk(b"PLTE", plte) if plte else b"")
    out += (chunk(b"tRNS", trns) if trns else b"") + chunk(b"acTL", struct.pack(">II", len(frames), plays))
    seq = 0

    def control(f):
        w, h, x, y, dispose, blend = f[:6]
        return chunk(b"fcTL", struct.pack(">IIIIIHHBB", seq, w, h, x, y, 7, 100, dispose, blend))

    rest = frames
    if default_is_frame:
        out += control(frames[0])
        seq += 1
        rest = frames[1:]
    out += chunk(b"IDAT", data(width, height, 1))
    for k, f in enumerate(rest):
        out += control(f)
        seq += 1
        out += chunk(b"fdAT", struct.pack(">I", seq) + data(f[0], f[1], k + 2))
        seq += 1
    return out + chunk(b"IEND", b"")


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    suite, extra = sys.argv[1], sys.argv[2]
    images = sorted(os.path.join(suite, n) for n in os.listdir(suite) if n.endswith(".png"))
    images += [os.path.join(extra, n) for n in EXTRA_IMAGES]
    for variant, path in enumerate(images):
        with open(path, "rb") as f:
            png = f.read()
        stem = os.path.splitext(os.path.basename(path))[0]
        # The damaged PngSuite files (x...) keep their checksums as they are.
        write("host_decode", stem, png + settings(variant, stem.startswith("x") or variant % 4 == 1))
        if variant % 10 == 0:
            write("can_handle", stem + "-head", bytes([variant]) + png[:40])
    # Animated PNGs: the default image in and out of the animation, every disposal and blend,
    # interlaced frames, a palette with tRNS; then the project's two animated samples.
    animations = {
        "apng-rgba-dispose-blend": apng(16, 12, 6, [(16, 12, 0, 0, 0, 0), (8, 6, 3, 2, 1, 1), (9, 7, 7, 5, 2, 0),
                                                    (5, 4, 0, 0, 2, 1)]),
        "apng-default-not-a-frame": apng(16, 12, 2, [(10, 8, 2, 3, 0, 1), (16, 12, 0, 0, 1, 0)], default_is_frame=False,
                                         plays=3),
        "apng-interlaced-grey-alpha": apng(12, 10, 4, [(12, 10, 0, 0, 1, 1), (6, 5, 6, 5, 0, 1)], interlace=1),
        "apng-palette-trns": apng(8, 8, 3, [(8, 8, 0, 0, 0, 0), (4, 4, 4, 4, 2, 1)], plte=bytes(range(12)),
                                  trns=b"\xff\x00\x80"),
    }
    for sample in ["bouncing-ball", "spinner"]:
        with open(os.path.join(HERE, "..", "samples", sample + ".png"), "rb") as f:
            animations["apng-sample-" + sample] = f.read()
    for n, (name, data) in enumerate(sorted(animations.items())):
        write("host_decode", name, data + settings(len(images) + n, n % 2 == 0))
    write("can_handle", "seven-signature-bytes", bytes([0x21]) + bytes([137, 80, 78, 71, 13, 10, 26]))
    write("can_handle", "not-png", bytes([0x30]) + b"GIF89a\x01\x00\x01\x00")
    write("can_handle", "empty", b"")

    rng = random.Random(20240601)
    for n in range(24):
        write("copies", "seed-%02d" % n, bytes(rng.randrange(256) for _ in range(rng.randrange(48, 240))))
    for n in range(24):
        head = bytes([n % 3]) + struct.pack(">H", rng.choice([0, 7, 100, 4096, 5000, 10000]))
        write("data_sources", "seed-%02d" % n, head + bytes(rng.randrange(256) for _ in range(rng.randrange(40, 300))))


if __name__ == "__main__":
    main()
