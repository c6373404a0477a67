#!/usr/bin/env python3
"""Runs the command-line cases of one program twice, with its Linux build and
with its Windows build through wine, and checks that both did the same: the
same exit status, the same standard output and messages, and byte for byte
the same files left in the working directory.

usage: compare.py PROGRAM --windows EXE --linux BINARY --work DIR -- EMULATOR...

PROGRAM is keysvg, palettize, recsqueeze or palmdb; EMULATOR is the command
that runs a Windows program (tools/wine-run). Windows differs on purpose in
two ways, and the comparison allows for exactly these:

- Text streams end their lines with CR LF on Windows: keysvg's standard
  output, palettize's standard error and both of palmdb's must equal the
  Linux text with every LF turned into CR LF. Files are binary and must be
  equal as they are (palmdb packs with a fixed SOURCE_DATE_EPOCH).
- recsqueeze shows its messages in message boxes on Windows and writes them
  to standard error on Linux (caption and text, each followed by a newline).
  The boxes are read from wine's trace of the MessageBoxA calls, which also
  shows the owner window and the style.

Each case also states the exit status it must end with, so that both builds
failing the same way is no pass. Exit status 77 means skipped (no wine, or
no Linux build to compare with); the reason is printed.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77
RUN_TIMEOUT = 60  # seconds; a message box that waited for a click would hang


class Case:
    def __init__(self, name, args, status, files=None, stdin=b"", dialog=False):
        self.name = name
        self.args = args
        self.status = status
        self.files = files or {}
        self.stdin = stdin
        self.dialog = dialog  # recsqueeze asks for the file (no arguments)


# ---------------------------------------------------------------- keysvg

LAYOUT_LINES = [
    "// a layout for both orientations",
    "TEXT-FONT:",
    "Courier New   // trimmed",
    "TEXT-FONT-WEIGHT:",
    "bold",
    "COLOR-KEY:",
    "a 255 0 0",
    "b 0 128 255",
    "",
    "TEXT-COLOR:",
    "10 20 30",
    "BOUNDARY-COLOR:",
    "b",
    "RELABEL:",
    "q:Qu",
    "x-z:&#215;",
    ":END",
    "PORTRAIT:",
    "LABELS:",
    "qwertyuiop[]\\asdfghjkl;'",
    "zxcvbnm,./1234567890-=`~!",
    "QWERTYUIOP{}|ASDFGHJKL:\"",
    "ZXCVBNM<>?@#$%^&*()_+abcde",
    "abcdefghijklmnopqrstuvwx",
    "\xe9\xe8\xe0\xf9 short",
    "COLOR-PATTERN:",
    "abababababababababababab",
    "bababababababababababababa",
    "aaaaaaaaaaaaaaaaaaaaaaaa",
    "bbbbbbbbbbbbbbbbbbbbbbbbbb",
    "abbaabbaabbaabbaabbaabba",
    "ab",
    "LANDSCAPE:",
    "LABELS:",
    "1234567890123456789012345678",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWX",
    "",
    "zyxwvutsrqponmlkjihgfedc",
    "ZYXWVUTSRQPONMLKJIHGFEDCBA",
    "BLANK-COLOR:",
    "200 200 200",
    "GENERIC:",
    "REFORMAT:",
    "a:font-style=\"italic\"",
    ":END",
]


def layout_file(line_end):
    text = line_end.join(LAYOUT_LINES) + line_end
    return text.encode("latin-1")


EXAMPLE_LAYOUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples", "layout.txt")


def keysvg_cases():
    lf = {"layout.txt": layout_file("\n")}
    crlf = {"layout.txt": layout_file("\r\n")}
    with open(EXAMPLE_LAYOUT, "rb") as f:
        example = {"example.txt": f.read()}
    cases = [
        Case("no-arguments", [], 0),
        Case("turned", ["r"], 0),
        Case("pattern-colours", ["c"], 0),
        Case("crisp-map", ["i"], 0),
        Case("turned-crisp-map", ["ri"], 0),
        Case("no-fill-stroked", ["n", "s"], 0),
        Case("upper-case", ["u"], 0),
        Case("letters-in-one-argument", ["-rc"], 0),
        Case("letters-among-others", ["xcrx", "u"], 0),
        Case("every-drawing-switch", ["rnscu"], 0),
        Case("font", ["c", "f:Arial Black"], 0),
        Case("bare-f-colon", ["f:"], 0),
        Case("other-letter-value-ignored", ["c:\\layout.txt"], 0),
        Case("palette-table", ["p"], 0),
        Case("crisp-means-table", ["crisp"], 0),
        Case("table-ends-the-run", ["c", "p", "r"], 0),
        Case("missing-layout-file", ["g:missing.txt"], 0, lf),
        Case("layout-portrait", ["c", "g:layout.txt"], 0, lf),
        Case("layout-landscape", ["r", "c", "g:layout.txt"], 0, lf),
        Case("layout-then-turned", ["g:layout.txt", "r"], 0, lf),
        Case("layout-then-font", ["g:layout.txt", "f:Verdana", "u"], 0, lf),
        Case("layout-twice", ["g:layout.txt", "s", "g:layout.txt"], 0, lf),
        Case("layout-crlf-portrait", ["c", "g:layout.txt"], 0, crlf),
        Case("layout-crlf-landscape", ["r", "g:layout.txt"], 0, crlf),
        Case("path-with-blanks", ["c", "g:my layout.txt"], 0, {"my layout.txt": layout_file("\n")}),
        Case("example-keyboard", ["c", "g:example.txt"], 0, example),
        Case("example-map", ["i", "g:example.txt"], 0, example),
        Case("example-turned-keyboard", ["r", "c", "s", "g:example.txt"], 0, example),
        Case("example-turned-map", ["r", "i", "g:example.txt"], 0, example),
    ]
    return cases


# ---------------------------------------------------------------- palettize

def bmp(width, height, bits=24, planes=1, compression=0, offset=54,
        signature=b"BM", pixels=None):
    """A BMP file: 14-byte file header, 40-byte information header, pixels.
    width and height are written as signed 32-bit values."""
    stride = 3 * abs(width) + abs(width) % 4
    if pixels is None:
        pixels = picture_bytes(abs(width), abs(height), stride)
    header = (signature + struct.pack("<IHHI", 54 + len(pixels), 0, 0, offset)
              + struct.pack("<IiiHHIIiiII", 40, width, height, planes, bits,
                            compression, len(pixels), 5669, 5669, 0, 0))
    return header + pixels


def picture_bytes(width, height, stride):
    """Rows of varied pixels: palette colours, near misses, pure black (the
    filter's artefacts), and the bytes 0A, 0D and 1A that a text-mode stream
    would change or stop at."""
    special = [(0, 0, 0), (0x0A, 0x0D, 0x1A), (0x1A, 0x0A, 0x0D), (255, 255, 255),
               (0xCC, 0x99, 0x66), (0x80, 0x00, 0x80), (0x11, 0x11, 0x11)]
    rows = bytearray()
    seed = 12345
    for y in range(height):
        row = bytearray()
        for x in range(width):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            if (x + y) % 5 == 0:
                b, g, r = special[(seed >> 8) % len(special)]
            else:
                b, g, r = (seed >> 4) & 0xFF, (seed >> 12) & 0xFF, (seed >> 20) & 0xFF
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows += row
    return bytes(rows)


def palettize_cases():
    picture = bmp(320, 126)
    small = bmp(7, 5)
    cases = [
        Case("picture", ["in.bmp", "out.bin"], 0, {"in.bmp": picture}),
        Case("picture-filtered", ["-f", "in.bmp", "out.bin"], 0, {"in.bmp": picture}),
        Case("turned-filtered", ["-f", "in.bmp", "out.bin"], 0, {"in.bmp": bmp(126, 320)}),
        Case("odd-width", ["in.bmp", "out.bin"], 0, {"in.bmp": small}),
        Case("odd-width-filtered", ["-f", "in.bmp", "out.bin"], 0, {"in.bmp": small}),
        Case("empty-picture", ["in.bmp", "out.bin"], 0, {"in.bmp": bmp(0, 4)}),
        Case("other-dash-option", ["-x", "in.bmp", "out.bin"], 0, {"in.bmp": small}),
        Case("third-path-ignored", ["in.bmp", "out.bin", "extra"], 0, {"in.bmp": small}),
        Case("paths-with-blanks", ["-f", "my picture.bmp", "my bitmap.bin"], 0,
             {"my picture.bmp": small}),
        Case("output-replaced", ["-f", "in.bmp", "out.bin"], 0,
             {"in.bmp": small, "out.bin": b"old contents\r\n" * 100}),
        Case("output-over-input", ["in.bmp", "in.bmp"], 0, {"in.bmp": small}),
        Case("trailing-bytes-ignored", ["in.bmp", "out.bin"], 0,
             {"in.bmp": small + b"\x1a\r\n trailing"}),
        Case("longer-info-header", ["in.bmp", "out.bin"], 0,
             {"in.bmp": bmp(7, 5, offset=70, pixels=bytes(16) + picture_bytes(7, 5, 24))}),
        # Failures: nothing but the message, no output file.
        Case("no-arguments", [], 1),
        Case("four-arguments", ["-f", "in.bmp", "out.bin", "more"], 1, {"in.bmp": small}),
        Case("dash-f-is-a-path", ["-f", "out.bin"], 1),
        Case("missing-input", ["missing.bmp", "out.bin"], 1),
        Case("short-header", ["in.bmp", "out.bin"], 1, {"in.bmp": small[:53]}),
        Case("not-bm", ["in.bmp", "out.bin"], 1, {"in.bmp": bmp(7, 5, signature=b"MB")}),
        Case("32-bit", ["in.bmp", "out.bin"], 1, {"in.bmp": bmp(7, 5, bits=32)}),
        Case("compressed", ["in.bmp", "out.bin"], 1, {"in.bmp": bmp(7, 5, compression=1)}),
        Case("two-planes", ["in.bmp", "out.bin"], 1, {"in.bmp": bmp(7, 5, planes=2)}),
        Case("short-pixels", ["in.bmp", "out.bin"], 1, {"in.bmp": small[:-1]}),
        Case("offset-past-end", ["in.bmp", "out.bin"], 1, {"in.bmp": bmp(7, 5, offset=5000)}),
        Case("negative-offset", ["in.bmp", "out.bin"], 1,
             {"in.bmp": bmp(7, 5, offset=0x80000000)}),
        Case("top-down-rows", ["in.bmp", "out.bin"], 1,
             {"in.bmp": bmp(7, -5, pixels=picture_bytes(7, 5, 24))}),
        Case("output-directory-missing", ["in.bmp", "nowhere/out.bin"], 1, {"in.bmp": small}),
    ]
    return cases


# ---------------------------------------------------------------- recsqueeze

ENVELOPE_MAGIC = bytes.fromhex("6EA8C263217BAB04")


def envelope(body):
    stream = zlib.compress(body, 9)
    return ENVELOPE_MAGIC + struct.pack(">II", len(body), len(stream)) + stream


def database(records, type_code=b"DATA", creator=b"test", resource=False, filler=b"\0\0",
             app_info=b""):
    """A Palm database. records: bodies of a record database, or (type, id,
    body) of a resource database; app_info, if any, an application info
    block between the entry list and the first body."""
    entry_size = 10 if resource else 8
    app_info_offset = 78 + entry_size * len(records) + len(filler) if app_info else 0
    header = bytearray(b"windows test".ljust(32, b"\0"))
    header += struct.pack(">HHIIIIII", 1 if resource else 0, 1, 0xB0000000, 0xB0000001, 0, 7,
                          app_info_offset, 0)
    header += type_code + creator + struct.pack(">II", 0, 0)
    filler += app_info
    offset = 78 + entry_size * len(records) + len(filler)
    entries = bytearray()
    bodies = bytearray()
    for i, record in enumerate(records):
        if resource:
            rtype, rid, body = record
            entries += rtype + struct.pack(">HI", rid, offset)
        else:
            body = record
            entries += struct.pack(">IB", offset, 0x40 | i % 3) + (0x10203 + i).to_bytes(3, "big")
        bodies += body
        offset += len(body)
    return bytes(header) + struct.pack(">H", len(records)) + bytes(entries) + filler + bytes(bodies)


def noise(length, seed):
    out = bytearray()
    for _ in range(length):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        out.append((seed >> 16) & 0xFF)
    return bytes(out)


def text_body(length):
    line = b"The quick brown fox jumps over the lazy dog.\r\n\x1a\n"
    return (line * (length // len(line) + 1))[:length]


def recsqueeze_cases():
    plain = [text_body(1000), b"short\r\n\x1a", noise(300, 7), bytes(100), text_body(65001),
             text_body(99), b"", text_body(5000)]
    records = database(plain)
    enveloped = database([envelope(b) if len(b) >= 100 else b for b in plain])
    resources = [(b"tSTR", 1000, text_body(400)), (b"Tbmp", 1001, noise(200, 3)),
                 (b"tSTR", 1002, text_body(2000)), (b"code", 0, b"\r\n" * 60)]
    skin = database(resources, type_code=b"skin", creator=b"Kvth", resource=True)
    packed_skin = database([(t, i, envelope(b)) for t, i, b in resources],
                           type_code=b"ski_", creator=b"Kvth", resource=True)
    rsrc = database(resources, type_code=b"rsrc", creator=b"Mx8r", resource=True)
    reader = database([envelope(text_body(800))] + plain[:3], type_code=b"bibl", creator=b"Hyto")
    reader_plain = database([text_body(800)] + plain[:3], type_code=b"bibl", creator=b"Hyto")
    cases = [
        Case("compress-records", ["-n", "db.pdb"], 0, {"db.pdb": records}),
        Case("compress-again", ["-n", "db.pdb"], 0, {"db.pdb": enveloped}),
        Case("restore-records", ["-u", "-n", "db.pdb"], 0, {"db.pdb": enveloped}),
        Case("restore-switches-reversed", ["-n", "-u", "db.pdb"], 0, {"db.pdb": enveloped}),
        Case("compress-skin", ["-n", "skin.prc"], 0, {"skin.prc": skin}),
        Case("restore-skin", ["-u", "-n", "skin.prc"], 0, {"skin.prc": packed_skin}),
        Case("compress-rsrc", ["-n", "res.prc"], 0, {"res.prc": rsrc}),
        Case("reader-record-zero-restored", ["-n", "book.pdb"], 0, {"book.pdb": reader}),
        Case("reader-record-zero-plain", ["-n", "book.pdb"], 0, {"book.pdb": reader_plain}),
        Case("empty-database", ["-n", "empty.pdb"], 0, {"empty.pdb": database([])}),
        Case("application-info-block", ["-n", "db.pdb"], 0,
             {"db.pdb": database(plain, app_info=b"\r\n\x1a application info " * 4)}),
        Case("unknown-switches-ignored", ["-U", "-n", "db.pdb"], 0, {"db.pdb": records}),
        # Interactive runs: the boxes of a finished run and of the usage.
        Case("summary-box", ["db.pdb"], 1, {"db.pdb": records}),
        Case("summary-box-restoring", ["-u", "db.pdb"], 1, {"db.pdb": enveloped}),
        Case("usage-question-mark", ["-?"], 1),
        Case("usage-help", ["/H"], 1),
        Case("usage-four-arguments", ["-n", "-u", "-n", "db.pdb"], 1, {"db.pdb": records}),
        # Fatal errors: the "Error" box, also with -n, and the file untouched.
        Case("missing-file", ["-n", "missing.pdb"], 1),
        Case("dash-u-is-the-path", ["-u"], 1),
        Case("short-header", ["-n", "db.pdb"], 1, {"db.pdb": records[:50]}),
        Case("short-entry-list", ["-n", "db.pdb"], 1, {"db.pdb": records[:81]}),
        Case("short-body", ["-n", "db.pdb"], 1,
             {"db.pdb": database([b"x" * 200, b"y" * 10])[:78 + 16 + 2 + 100]}),
        # No arguments: the file-open dialog. Without a display it fails at
        # once, and a failed dialog ends the run quietly with status 0.
        Case("dialog-declined", [], 0, dialog=True),
    ]
    return cases


# ---------------------------------------------------------------- palmdb

def palm_bitmap(width, height, indices):
    """An 8-bit Palm bitmap as palettize writes it: the 24-byte header
    (little-endian, version byte 131, density 144), then the indices."""
    header = struct.pack("<HHHHBBBBBBHII", width, height, width, 0, 8, 0x83, 24, 0, 0, 0, 144, 0, 0)
    return header + bytes(indices[:width * height])


def palmdb_cases():
    # Indices that a text-mode stream would change or stop at.
    a = palm_bitmap(7, 5, [0x0A, 0x0D, 0x1A, 0, 125, 255, 77] * 5)
    b = palm_bitmap(3, 2, [229, 0x1A, 0x0D, 0x0A, 1, 2])
    bitmaps = {"a.bitmap": a, "b.bitmap": b, "junk": b"\r\n\x1a not a bitmap"}
    skin = database([(b"Tbmp", 1000, envelope(a * 20)), (b"Tbmp", 1001, b)], type_code=b"ski_",
                    creator=b"Kvth", resource=True)
    records = database([b"\r\n\x1a", b"", envelope(b"text " * 50)], app_info=b"\x00info\r\n")
    databases = {"skin.prc": skin, "records.pdb": records, "cut.pdb": records[:90]}
    return [
        Case("help", ["--help"], 0),
        Case("help-of-pack", ["pack", "-h"], 0),
        Case("no-subcommand", [], 2),
        Case("unknown-subcommand", ["show", "skin.prc"], 2),
        Case("pack", ["pack", "-n", "Windows skin", "skin.prc", "1000:a.bitmap", "1001:b.bitmap"], 0,
             bitmaps),
        Case("pack-replaces", ["pack", "skin.prc", "7:b.bitmap"], 0,
             dict(bitmaps, **{"skin.prc": b"old contents\r\n" * 100})),
        Case("pack-paths-with-blanks", ["pack", "my skin.prc", "1:my bitmap"], 0, {"my bitmap": a}),
        Case("pack-without-bitmaps", ["pack", "skin.prc"], 2, bitmaps),
        Case("pack-of-no-bitmap", ["pack", "skin.prc", "1:a.bitmap", "2:junk"], 1, bitmaps),
        Case("pack-id-twice", ["pack", "skin.prc", "1:a.bitmap", "1:b.bitmap"], 1, bitmaps),
        Case("pack-of-a-missing-file", ["pack", "skin.prc", "1:missing.bitmap"], 1),
        Case("png", ["png", "a.bitmap", "a.png"], 0, bitmaps),
        Case("png-of-no-bitmap", ["png", "junk", "junk.png"], 1, bitmaps),
        Case("bmpcheck", ["bmpcheck", "x.bmp", "7", "5"], 0, {"x.bmp": bmp(7, 5)}),
        Case("bmpcheck-32-bit", ["bmpcheck", "x.bmp", "7", "5"], 1, {"x.bmp": bmp(7, 5, bits=32)}),
        Case("bmpcheck-top-down", ["bmpcheck", "x.bmp", "7", "5"], 1,
             {"x.bmp": bmp(7, -5, pixels=picture_bytes(7, 5, 24))}),
        Case("list", ["list", "skin.prc", "records.pdb"], 0, databases),
        Case("list-of-a-damaged-file", ["list", "cut.pdb", "skin.prc"], 1, databases),
        Case("extract", ["extract", "skin.prc", "out dir"], 0, databases),
        Case("extract-of-records", ["extract", "records.pdb", "records"], 0, databases),
        Case("extract-refuses-to-overwrite", ["extract", "skin.prc", "."], 1,
             dict(databases, **{"Tbmp-1000.bin": b"mine\r\n"})),
    ]


# ---------------------------------------------------------------- running

class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr


def run(command, cwd, stdin, env=None):
    """Runs command; its output goes through files, not pipes: a wine
    program may start wine's background processes, which would hold a pipe
    open long after the program has ended."""
    with tempfile.TemporaryFile() as stdin_file, tempfile.TemporaryFile() as out, \
            tempfile.TemporaryFile() as err:
        stdin_file.write(stdin)
        stdin_file.seek(0)
        try:
            status = subprocess.run(command, cwd=cwd, stdin=stdin_file, stdout=out, stderr=err,
                                    timeout=RUN_TIMEOUT, env=env).returncode
        except subprocess.TimeoutExpired:
            status = "timeout after %d s" % RUN_TIMEOUT
        out.seek(0)
        err.seek(0)
        return Result(status, out.read(), err.read())


def prepare(directory, files):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for name, data in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


def directory_contents(directory):
    contents = {}
    for root, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                contents[os.path.relpath(path, directory)] = f.read()
    return contents


def crlf(text):
    return text.replace(b"\n", b"\r\n")


def show(data, limit=160):
    text = repr(data[:limit])
    return text + (" ... (%d bytes)" % len(data) if len(data) > limit else "")


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def compare_bytes(what, linux, windows, problems):
    if linux != windows:
        at = first_difference(linux, windows)
        problems.append("%s differs at byte %d (Linux %d bytes, Windows %d bytes):\n"
                        "      Linux:   %s\n      Windows: %s"
                        % (what, at, len(linux), len(windows),
                           show(linux[max(0, at - 20):]), show(windows[max(0, at - 20):])))


def compare_files(linux_dir, windows_dir, problems):
    linux = directory_contents(linux_dir)
    windows = directory_contents(windows_dir)
    for name in sorted(set(linux) | set(windows)):
        if name not in windows:
            problems.append("file %s left by Linux only" % name)
        elif name not in linux:
            problems.append("file %s left by Windows only" % name)
        else:
            compare_bytes("file " + name, linux[name], windows[name], problems)


# wine's relay trace of a call: "0024:Call user32.MessageBoxA(00000000,1400
# "text",140004000 "caption",00000000) ret=...". Strings are escaped: \n, \r,
# \t, \" and \\, other bytes outside 32..126 as \xHH; a long one is cut and
# followed by "...".
TRACE_STRING = r'"((?:[^"\\]|\\.)*)"(\.\.\.)?'
MESSAGE_BOX_CALL = re.compile(
    r"^[0-9a-f]+:Call user32\.MessageBoxA\(([0-9a-f]+),[0-9a-f]+ %s,[0-9a-f]+ %s,([0-9a-f]+)\)"
    % (TRACE_STRING, TRACE_STRING))
DIALOG_CALL = re.compile(r"^[0-9a-f]+:Call comdlg32\.GetOpenFileNameA\(")
# The commdlg trace channel shows the flags the dialog was given.
DIALOG_FLAGS = re.compile(r"^[0-9a-f]+:trace:commdlg:GetOpenFileNameA flags 0x([0-9a-f]+)")
OPEN_DIALOG_FLAGS = 0x1804  # OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY
# Wine's trace of the two calls and of the flags the dialog was given.
TRACE_SETTINGS = "-all,+relay,+commdlg"
# Everything else wine writes: lines that start with a thread number (the
# trace, also of wine's own processes that the first program of a session
# starts) or with "wine:".
WINE_LINE = re.compile(r"^([0-9a-f]{4,}:|wine: )")


def unescape_trace(text):
    out = bytearray()
    i = 0
    escapes = {"n": 10, "r": 13, "t": 9, '"': 34, "\\": 92}
    while i < len(text):
        c = text[i]
        if c == "\\" and text[i + 1] in escapes:
            out.append(escapes[text[i + 1]])
            i += 2
        elif c == "\\" and text[i + 1] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(ord(c))
            i += 1
    return bytes(out)


def read_trace(stderr, problems):
    """Splits wine's relay trace from the program's own standard error.
    Returns (message boxes as (caption, text, cut), dialog calls, own stderr)."""
    boxes = []
    dialogs = 0
    flags = []
    own = []
    for line in stderr.decode("latin-1").splitlines(keepends=True):
        box = MESSAGE_BOX_CALL.match(line)
        if box:
            owner, text, text_cut, caption, caption_cut, style = box.groups()
            if int(owner, 16) != 0 or int(style, 16) != 0:
                problems.append("MessageBoxA called with owner %s and style %s, not 0 and 0"
                                % (owner, style))
            boxes.append((unescape_trace(caption), unescape_trace(text), bool(text_cut or caption_cut)))
        elif DIALOG_CALL.match(line):
            dialogs += 1
        elif DIALOG_FLAGS.match(line):
            flags.append(int(DIALOG_FLAGS.match(line).group(1), 16))
        elif not WINE_LINE.match(line):
            own.append(line)
    if flags != [OPEN_DIALOG_FLAGS] * dialogs:
        problems.append("file-open dialog flags %s, expected 0x%x for each of %d calls"
                        % (", ".join("0x%x" % f for f in flags), OPEN_DIALOG_FLAGS, dialogs))
    return boxes, dialogs, "".join(own).encode("latin-1")


def compare_recsqueeze(case, linux, windows, problems):
    compare_bytes("standard output", linux.stdout, windows.stdout, problems)
    boxes, dialogs, own = read_trace(windows.stderr, problems)
    compare_bytes("standard error (besides the boxes)", b"", own, problems)
    if case.dialog:
        if dialogs != 1:
            problems.append("GetOpenFileNameA called %d times, not once" % dialogs)
        if boxes:
            problems.append("message boxes shown after a declined dialog: %r" % boxes)
        return
    if dialogs:
        problems.append("GetOpenFileNameA called although a path was given")
    # On Linux each message is its caption and its text, each on a line.
    shown = b"".join(caption + b"\n" + text + b"\n" for caption, text, _ in boxes)
    if any(cut for _, _, cut in boxes):
        problems.append("a message box text was too long for wine's trace; shorten the case's paths")
    compare_bytes("messages (Linux standard error, Windows message boxes)", linux.stderr, shown, problems)


def compare_case(program, case, linux, windows, problems):
    if linux.status != case.status:
        problems.append("Linux exit status %s, expected %s" % (linux.status, case.status))
    if windows.status != linux.status:
        problems.append("Windows exit status %s, Linux %s" % (windows.status, linux.status))
    if program == "keysvg":
        compare_bytes("standard output (LF as CR LF)", crlf(linux.stdout), windows.stdout, problems)
        compare_bytes("standard error", linux.stderr, windows.stderr, problems)
    elif program == "palettize":
        compare_bytes("standard output", linux.stdout, windows.stdout, problems)
        compare_bytes("standard error (LF as CR LF)", crlf(linux.stderr), windows.stderr, problems)
    elif program in ("palmdb", "keylayout"):
        compare_bytes("standard output (LF as CR LF)", crlf(linux.stdout), windows.stdout, problems)
        compare_bytes("standard error (LF as CR LF)", crlf(linux.stderr), windows.stderr, problems)
    else:
        compare_recsqueeze(case, linux, windows, problems)


# ---------------------------------------------------------------- keylayout

def keylayout_cases():
    # Findings that need no XML parser or fontconfig, which the Windows
    # build has not: a misspelt keyword, a long row, a colour out of range.
    # Line ends are LF: a grid row read on Linux keeps the CR of a CR LF.
    faulty = b"LABLES:\nLABELS:\n" + b"q" * 30 + b"\nab\n\n\n\n\nTEXT-COLOR:\n300 0 0\n"
    with open(EXAMPLE_LAYOUT, "rb") as sample:
        files = {"sample.txt": sample.read(), "faulty.txt": faulty, "not-a-layout.bin": b"\x89PNG\r\n\x1a\n"}
    return [
        Case("help", ["--help"], 0),
        Case("no-subcommand", [], 2),
        Case("check-of-the-sample", ["check", "sample.txt"], 0, files),
        Case("check-of-faulty-files", ["check", "faulty.txt", "not-a-layout.bin"], 1, files),
        Case("check-turned-only", ["check", "-r", "faulty.txt"], 1, files),
        Case("check-of-a-missing-file", ["check", "missing.txt"], 2, files),
        Case("print", ["print"], 0),
        Case("print-turned", ["print", "-r"], 0),
    ]


CASES = {"keysvg": keysvg_cases, "palettize": palettize_cases, "recsqueeze": recsqueeze_cases,
         "palmdb": palmdb_cases, "keylayout": keylayout_cases}
# The packed database's dates, the same in both runs.
FIXED_DATE = {"SOURCE_DATE_EPOCH": "1767225600"}


def set_relay_trace(emulator, env):
    """Limits wine's relay trace to the two calls whose arguments are checked."""
    command = emulator + ["reg", "add", "HKCU\\Software\\Wine\\Debug", "/v", "RelayInclude",
                          "/t", "REG_SZ", "/d", "user32.MessageBoxA;comdlg32.GetOpenFileNameA", "/f"]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT, env=env)
    return done.returncode == 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", choices=sorted(CASES))
    parser.add_argument("--windows", required=True, help="the Windows program (.exe)")
    parser.add_argument("--linux", required=True, help="the Linux program")
    parser.add_argument("--work", required=True, help="directory for the cases' files")
    parser.add_argument("--case", help="run only the cases whose name contains this")
    parser.add_argument("emulator", nargs="+", help="command that runs a Windows program")
    options = parser.parse_args()

    if not shutil.which("wine"):
        print("SKIPPED: wine is not installed (Debian: apt-get install --no-install-recommends wine wine64)")
        return SKIPPED
    if not os.access(options.linux, os.X_OK):
        print("SKIPPED: no Linux build of %s at %s to compare with (build it first)" % (options.program, options.linux))
        return SKIPPED

    env = dict(os.environ)
    env.pop("DISPLAY", None)
    linux_env = None
    if options.program == "palmdb":
        env.update(FIXED_DATE)
        linux_env = dict(os.environ, **FIXED_DATE)
    if options.program == "recsqueeze":
        env["WINEDEBUG"] = TRACE_SETTINGS
        if not set_relay_trace(options.emulator, env):
            print("FAILED: could not set wine's relay trace up")
            return 1

    linux_bin = os.path.abspath(options.linux)
    windows_exe = os.path.abspath(options.windows)
    failures = 0
    cases = [c for c in CASES[options.program]() if not options.case or options.case in c.name]
    for case in cases:
        base = os.path.join(options.work, case.name)
        linux_dir = os.path.join(base, "linux")
        windows_dir = os.path.join(base, "windows")
        prepare(linux_dir, case.files)
        linux = run([linux_bin] + case.args, linux_dir, case.stdin, linux_env)
        shown_args = " ".join(case.args) or "(no arguments)"
        # Under heavy load wine has now and then lost a program's standard
        # error. The programs are deterministic, so a case whose Windows run
        # differs gets one more run; it passes only if that run is exactly
        # right, and the first run's differences are still shown.
        for attempt in range(2):
            prepare(windows_dir, case.files)
            windows = run(options.emulator + [windows_exe] + case.args, windows_dir, case.stdin, env)
            problems = []
            compare_case(options.program, case, linux, windows, problems)
            compare_files(linux_dir, windows_dir, problems)
            if not problems:
                break
            if attempt == 0:
                print("note %s: the first Windows run differed; running it again:" % case.name)
                for problem in problems:
                    print("    " + problem)
        if problems:
            failures += 1
            print("FAIL %s: %s %s" % (case.name, options.program, shown_args))
            for problem in problems:
                print("    " + problem)
        else:
            print("ok   %s: %s %s" % (case.name, options.program, shown_args))
    print("%d of %d cases of %s behave the same on Windows and Linux"
          % (len(cases) - failures, len(cases), options.program))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
