#!/usr/bin/env python3
"""Checks a skin database with a zlib reader of its own (Python's).

usage: check_skin_db.py DATABASE ID:BITMAP...

The database must be a resource database of creator "Kvth" holding exactly
the given "Tbmp" resources, in that order. Every record is either the
bitmap's bytes themselves or a compressed record envelope (16-byte header:
the magic bytes 6E A8 C2 63 21 7B AB 04, the original size and the
compressed size, big-endian, then a zlib stream) whose stream inflates to
exactly the bitmap's bytes. Prints one line per record; exits 1 on the
first fault.
"""
import struct
import sys
import zlib

MAGIC = bytes.fromhex("6EA8C263217BAB04")
HEADER_SIZE = 78
ENTRY_SIZE = 10


def fail(message):
    print("check_skin_db: " + message, file=sys.stderr)
    sys.exit(1)


def main(argv):
    if len(argv) < 2:
        fail("usage: check_skin_db.py DATABASE ID:BITMAP...")
    with open(argv[0], "rb") as f:
        data = f.read()
    expected = []
    for argument in argv[1:]:
        rid, path = argument.split(":", 1)
        with open(path, "rb") as f:
            expected.append((int(rid), path, f.read()))

    if len(data) < HEADER_SIZE:
        fail("shorter than a database header")
    name = data[0:32].split(b"\0", 1)[0].decode("latin-1")
    (attributes,) = struct.unpack(">H", data[32:34])
    db_type, creator = data[60:64], data[64:68]
    (count,) = struct.unpack(">H", data[76:78])
    print("database %r type %s creator %s, %d resources" % (name, db_type.decode("latin-1"),
                                                          creator.decode("latin-1"), count))
    if not attributes & 1:
        fail("not a resource database")
    if creator != b"Kvth":
        fail("creator is %r, not Kvth" % creator)
    if count != len(expected):
        fail("%d resources, expected %d" % (count, len(expected)))
    list_end = HEADER_SIZE + count * ENTRY_SIZE
    if len(data) < list_end:
        fail("the entry list is cut short")

    entries = []
    for i in range(count):
        rtype, rid, offset = struct.unpack(">4sHI", data[HEADER_SIZE + i * ENTRY_SIZE:][:ENTRY_SIZE])
        entries.append((rtype, rid, offset))
    for i, (rtype, rid, offset) in enumerate(entries):
        end = entries[i + 1][2] if i + 1 < count else len(data)
        if not list_end <= offset <= end <= len(data):
            fail("resource %d: data offset %d out of order" % (i, offset))
        body = data[offset:end]
        want_id, path, bitmap = expected[i]
        if rtype != b"Tbmp" or rid != want_id:
            fail("resource %d is %r %d, expected Tbmp %d" % (i, rtype, rid, want_id))
        if body[:8] == MAGIC and len(body) >= 16:
            original, compressed = struct.unpack(">II", body[8:16])
            if compressed + 16 != len(body):
                fail("resource %d: compressed size %d does not match the record (%d bytes)"
                     % (i, compressed, len(body)))
            inflated = zlib.decompress(body[16:])
            if len(inflated) != original:
                fail("resource %d: inflates to %d bytes, the envelope says %d" % (i, len(inflated), original))
            if inflated != bitmap:
                fail("resource %d: inflates to bytes other than %s" % (i, path))
            print("Tbmp %d: compressed %d -> %d bytes, inflates to %s" % (rid, original, len(body), path))
        else:
            if body != bitmap:
                fail("resource %d: plain record differs from %s" % (i, path))
            print("Tbmp %d: plain %d bytes, equal to %s" % (rid, len(body), path))


if __name__ == "__main__":
    main(sys.argv[1:])
