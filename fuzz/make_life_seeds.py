#!/usr/bin/env python3
"""Writes the seeds of the object_life target into fuzz/corpus/object_life/.

Every sample (samples/), every test fixture file (tests/data/), and the image data of the
host_decode and gif_decode seeds (their settings blocks cut off), each as one input: the bundle
byte (its index in sBundles of ObjectLifeFuzzer.cpp), the data, and a block of settings that
varies from seed to seed (pieces, completeness, port, ticks near the wrap, frame queries,
second decode, picture and drag). Run from anywhere; the output is deterministic."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SETTINGS_SIZE = 40
BUNDLES = {".png": 0, ".gif": 1}  # the order of sBundles
CUT = {"host_decode": 64, "gif_decode": 24}  # settings at the end of the older targets' seeds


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
                kind = os.path.splitext(name)[1].lower()
                if kind in BUNDLES:
                    with open(os.path.join(base, name), "rb") as f:
                        yield os.path.relpath(os.path.join(base, name), ROOT).replace("/", "_"), BUNDLES[kind], f.read()
    for target, cut in CUT.items():
        folder = os.path.join(HERE, "corpus", target)
        for name in sorted(os.listdir(folder)):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()[:-cut]
            yield target + "_" + name, 1 if target == "gif_decode" else 0, data


def main():
    out = os.path.join(HERE, "corpus", "object_life")
    os.makedirs(out, exist_ok=True)
    for v, (name, bundle, data) in enumerate(inputs()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(bytes([bundle]) + data + settings(v))


if __name__ == "__main__":
    main()
