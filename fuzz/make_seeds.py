#!/usr/bin/env python3
"""Writes the seed inputs of the palettize, database and envelope fuzz
targets into fuzz/corpus/. The compressed database is made by the built
recsqueeze itself (path given as the first argument).

usage: fuzz/make_seeds.py RECSQUEEZE-BINARY
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.abspath(__file__))
MAGIC = bytes([0x6E, 0xA8, 0xC2, 0x63, 0x21, 0x7B, 0xAB, 0x04])


def write(target, name, data):
    folder = os.path.join(ROOT, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def bmp(width, height, pixel):
    """A 24-bit BMP with a 40-byte information header; pixel(x, y) is
    (red, green, blue) of picture row y, row 0 at the top (stored last)."""
    stride = 3 * width + width % 4
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes((b, g, r)) for r, g, b in (pixel(x, y) for x in range(width)))
        rows += row + b"\xee" * (stride - 3 * width)
    header = b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return header + info + rows


def busy(x, y):
    if (x + 2 * y) % 5 == 0:
        return (0, 0, 0)
    return ((x * 70 ^ y * 9) & 255, (y * 50 + x * 30) & 255, ((x + y) * 45) & 255)


def database(records, resource=False, type_=b"DATA", creator=b"Test", filler=2):
    """records: (attributes-or-type, unique-id-or-id, body) tuples."""
    attributes = 1 if resource else 0
    header = b"Seed database".ljust(32, b"\0") + struct.pack(">HHIIIIII", attributes, 1, 0, 0, 0, 0, 0, 0)
    header += type_ + creator + struct.pack(">II", 0, 0)
    entry_size = 10 if resource else 8
    offset = 78 + entry_size * len(records) + filler
    entries = b""
    for kind, number, body in records:
        if resource:
            entries += kind + struct.pack(">HI", number, offset)
        else:
            entries += struct.pack(">IB", offset, kind) + number.to_bytes(3, "big")
        offset += len(body)
    return header + struct.pack(">H", len(records)) + entries + b"\0" * filler + b"".join(r[2] for r in records)


def envelope(body):
    stream = zlib.compress(body, 9)
    return MAGIC + struct.pack(">II", len(body), len(stream)) + stream


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    recsqueeze = sys.argv[1]
    for target in ("palettize", "database", "envelope"):
        shutil.rmtree(os.path.join(ROOT, "corpus", target), ignore_errors=True)

    write("palettize", "busy-5x4.bmp", bmp(5, 4, busy))
    write("palettize", "odd-width-7x2.bmp", bmp(7, 2, busy))
    write("palettize", "black-runs-9x1.bmp", bmp(9, 1, lambda x, y: (0, 0, 0) if x in (0, 2, 3, 5, 6, 7) else (200, 10, 90)))
    write("palettize", "single-pixel.bmp", bmp(1, 1, lambda x, y: (0, 0, 0)))
    write("palettize", "empty.bmp", bmp(0, 3, busy))

    text = b"The quick brown fox jumps over the lazy dog. " * 6
    plain = database([(0x40, 1, text), (0x40, 2, b"short"), (0x00, 3, b""), (0x40, 4, bytes(range(256)))])
    write("database", "records.pdb", plain)
    resources = database([(b"tAIB", 1000, text), (b"Tbmp", 1001, bytes(120)), (b"tSTR", 1002, b"plain")],
                         resource=True, type_=b"skin", creator=b"Kvth", filler=0)
    write("database", "skin.prc", resources)
    write("database", "reader-record-zero.pdb",
          database([(0x40, 1, envelope(text)), (0x40, 2, text)], type_=b"bibl", creator=b"Hyto"))
    write("database", "empty.pdb", database([]))
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "seed.prc")
        with open(path, "wb") as f:
            f.write(resources)
        subprocess.run([recsqueeze, "-n", path], check=True)
        with open(path, "rb") as f:
            write("database", "skin-compressed.prc", f.read())

    write("envelope", "zeros-100.bin", envelope(bytes(100)))
    write("envelope", "text.bin", envelope(text))
    write("envelope", "empty-stream.bin", MAGIC + struct.pack(">II", 0, 0))
    damaged = bytearray(envelope(text))
    damaged[20] ^= 0x55
    write("envelope", "damaged.bin", bytes(damaged))
    write("envelope", "short-original-size.bin", envelope(text)[:8] + struct.pack(">I", 100) + envelope(text)[12:])


if __name__ == "__main__":
    main()
