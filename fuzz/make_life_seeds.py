#!/usr/bin/env python3
"""Writes the seeds of the object_life target into fuzz/corpus/object_life/.

Every sample (samples/), every test fixture file (tests/data/), and the image data of the
host_decode and gif_decode seeds (their settings blocks cut off), each as one input: the bundle
byte (the bundle's index in QEL_OBJECT_LIFE_BUNDLES of fuzz/CMakeLists.txt, read from there),
the data, and a block of settings that varies from seed to seed (pieces, completeness, port,
ticks near the wrap, frame queries, second decode, picture and drag). Files of a format whose
bundle is not in the list are left out. Run from anywhere; the output is deterministic."""
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SETTINGS_SIZE = 40
FORMATS = {".png": "QelPng", ".gif": "QelGif", ".jpg": "QelJpeg", ".jpeg": "QelJpeg", ".webp": "QelWebP"}
CUT = {"host_decode": (64, "QelPng"), "gif_decode": (24, "QelGif")}  # the older targets' settings


def bundle_order():
    with open(os.path.join(HERE, "CMakeLists.txt")) as f:
        listed = re.search(r"set\(QEL_OBJECT_LIFE_BUNDLES ([^)]*)\)", f.read()).group(1).split()
    return {name: index for index, name in enumerate(listed)}


BUNDLES = bundle_order()


def settings(v):
    block = bytes([v % 16, (v * 3 + 1) % 16, (v * 5 + 2) % 16, (v * 7 + 3) % 16])  # pieces
    block += bytes([v % 5, 0, v % 8, v & 1, 0, 0])  # complete, no failure, no lie, no refusal
    block += bytes([v % 4, 20 + v % 70, 10 + v * 7 % 80, v % 9, v % 7, 30 + v * 11 % 150, 30 + v * 13 % 150])
    block += bytes([v * 29 % 256, (v % 5) + 1 if v % 3 else 0])  # flags, draw every
    block += bytes([v % 5, v % 200, v % 9, (v + 2) % 9, (v + 5) % 9, (v + 7) % 9])  # ticks
    block += bytes([4 + v % 20, v % 5, v % 8, (v + 3) % 8, (v + 6) % 8, 7, v % 5])
    assert len(block) == 32
    return block.ljust(SETTINGS_SIZE, b"\0")


def inputs():
    for folder in ("samples", "tests/data"):
        for base, _, names in sorted(os.walk(os.path.join(ROOT, folder))):
            for name in sorted(names):
                bundle = FORMATS.get(os.path.splitext(name)[1].lower())
                if bundle in BUNDLES:
                    with open(os.path.join(base, name), "rb") as f:
                        yield os.path.relpath(os.path.join(base, name), ROOT).replace("/", "_"), BUNDLES[bundle], f.read()
    for target, (cut, bundle) in CUT.items():
        folder = os.path.join(HERE, "corpus", target)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()[:-cut]
            yield target + "_" + name, BUNDLES[bundle], data


def main():
    out = os.path.join(HERE, "corpus", "object_life")
    os.makedirs(out, exist_ok=True)
    for v, (name, bundle, data) in enumerate(inputs()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([bundle]) + data + settings(v))


if __name__ == "__main__":
    main()
