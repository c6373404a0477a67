#!/usr/bin/env python3
"""The real dialogs of the Windows recsqueeze, on a virtual X display.

usage: dialogs.py --windows RECSQUEEZE.exe --work DIR -- EMULATOR...

Starts Xvfb and runs recsqueeze.exe through wine (EMULATOR, tools/wine-run)
on it, in a wine prefix of its own, and works the windows with xdotool:

1. Started without arguments, recsqueeze shows the file-open dialog titled
   "Select database to compress"; the path of a database is typed into it
   and Enter pressed. The database is compressed, the "Done!" box shows the
   size summary and is closed, and the run ends with status 1. The path is
   259 characters long, the most that the dialog's buffer of 260 holds.
2. Given a file that does not exist (alone, and after -n), recsqueeze shows
   the "Error" box with "Cannot open NAME." and ends with status 1 once it is
   closed; nothing is created.

The texts and captions of the boxes are read from wine's trace of the
MessageBoxA calls, the flags of the dialog from the trace of
GetOpenFileNameA; the titles of the windows from X. A screenshot of the
dialog and of each box is kept in DIR/screenshots. Exit status 77 (skipped,
with the reason printed) when wine, Xvfb, xdotool or ImageMagick's import is
missing.
"""

import argparse
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (database builder, trace reader)

SKIPPED = 77
WINDOW_TIMEOUT = 60  # seconds for a window to appear; a fresh wine is slow
EXIT_TIMEOUT = 30
DIALOG_TITLE = "Select database to compress"
TOOLS = {
    "wine": "wine wine64 (with --no-install-recommends)",
    "Xvfb": "xvfb",
    "xdotool": "xdotool",
    "import": "imagemagick",
}


class Failure(Exception):
    pass


class Display:
    """An Xvfb server on the first free display number."""

    def __init__(self, log_path):
        read_end, write_end = os.pipe()
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=self.log, stderr=subprocess.STDOUT)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                self.close()
                raise Failure("Xvfb did not start (see %s)" % log_path)
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def command(self, *args, check=True):
        env = dict(os.environ, DISPLAY=self.name)
        done = subprocess.run(list(args), env=env, capture_output=True, text=True, timeout=30)
        if check and done.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def find_window(self, title, process):
        """Waits for a window whose title is exactly title; returns its id."""
        deadline = time.monotonic() + WINDOW_TIMEOUT
        pattern = "^%s$" % re.escape(title)
        while time.monotonic() < deadline:
            found = self.command("xdotool", "search", "--name", pattern, check=False).split()
            if found:
                time.sleep(0.5)  # let wine finish drawing and focusing it
                return found[0]
            if process.poll() is not None:
                raise Failure("the program ended (status %s) without showing the window %r"
                              % (process.returncode, title))
            time.sleep(0.25)
        raise Failure("no window titled %r within %d s" % (title, WINDOW_TIMEOUT))

    def screenshot(self, path):
        self.command("import", "-window", "root", path)
        print("    screenshot %s" % path)

    def press(self, window, *keys):
        self.command("xdotool", "windowfocus", "--sync", window)
        self.command("xdotool", "key", "--delay", "50", *keys)

    def type_text(self, window, text):
        self.command("xdotool", "windowfocus", "--sync", window)
        self.command("xdotool", "type", "--delay", "12", text)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


class Program:
    """recsqueeze.exe running through wine on the display."""

    def __init__(self, emulator, exe, args, cwd, env, trace_path):
        self.trace_path = trace_path
        self.trace = open(trace_path, "wb")
        self.process = subprocess.Popen(emulator + [exe] + args, cwd=cwd, env=env,
                                        stdin=subprocess.DEVNULL, stdout=self.trace,
                                        stderr=subprocess.STDOUT)

    def wait(self):
        try:
            return self.process.wait(EXIT_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within %d s after its box was closed" % EXIT_TIMEOUT)
        finally:
            self.trace.close()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        if not self.trace.closed:
            self.trace.close()

    def calls(self):
        """Message boxes (caption, text) and dialog calls seen in the trace."""
        with open(self.trace_path, "rb") as f:
            output = f.read()
        problems = []
        boxes, dialogs, _ = compare.read_trace(output, problems)
        if problems:
            raise Failure("; ".join(problems))
        return [(caption, text) for caption, text, _ in boxes], dialogs


def read_database(data):
    """Record bodies of a record database."""
    count = struct.unpack_from(">H", data, 76)[0]
    offsets = [struct.unpack_from(">I", data, 78 + 8 * i)[0] for i in range(count)]
    ends = offsets[1:] + [len(data)]
    return data[60:64], [data[start:end] for start, end in zip(offsets, ends)]


def restored(body):
    if body[:8] != compare.ENVELOPE_MAGIC:
        return None
    original, packed = struct.unpack_from(">II", body, 8)
    if packed + 16 != len(body):
        return None
    out = zlib.decompress(body[16:])
    return out if len(out) == original else None


def c_divide(a, b):
    quotient = abs(a) // abs(b)
    return quotient if (a >= 0) == (b >= 0) else -quotient


def windows_path(path):
    # wine's drive Z: is the Unix root.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def database_at_length(top, length, contents):
    """Writes db.pdb into a directory under top chosen so that the file's
    Windows path is length characters long; returns its path."""
    directory = os.path.join(top, "path%d" % length)
    name = "d" * (length - len(windows_path(os.path.join(directory, "x", "db.pdb"))) + 1)
    if not 1 <= len(name) <= 255:
        raise Failure("no directory name gives a path of %d characters under %s" % (length, top))
    directory = os.path.join(directory, name)
    compare.prepare(directory, {"db.pdb": contents})
    path = os.path.join(directory, "db.pdb")
    assert len(windows_path(path)) == length
    return path


def dialog_case(display, run, top, shots):
    print("dialog: recsqueeze without arguments, a path of 259 characters")
    bodies = [compare.text_body(1000), compare.text_body(3000), b"short\r\n\x1a", compare.noise(400, 5)]
    path = database_at_length(top, 259, compare.database(bodies))
    directory = os.path.dirname(path)
    program = run([], directory, "dialog")
    try:
        window = display.find_window(DIALOG_TITLE, program.process)
        display.screenshot(os.path.join(shots, "file-open-dialog.png"))
        display.type_text(window, windows_path(path))
        display.press(window, "Return")
        box = display.find_window("Done!", program.process)
        display.screenshot(os.path.join(shots, "done-box.png"))
        display.press(box, "Return")
        status = program.wait()
    finally:
        program.stop()
    boxes, dialogs = program.calls()
    if dialogs != 1:
        raise Failure("GetOpenFileNameA called %d times, not once" % dialogs)
    if status != 1:
        raise Failure("exit status %s after the summary box, not 1" % status)

    with open(path, "rb") as f:
        type_code, result = read_database(f.read())
    if type_code != b"DATA" or len(result) != len(bodies):
        raise Failure("the database came back with type %r and %d records" % (type_code, len(result)))
    for i, (before, after) in enumerate(zip(bodies, result)):
        unpacked = restored(after)
        compressible = i < 2  # text compresses; a short record and noise do not
        if compressible and unpacked != before:
            raise Failure("record %d was not compressed into an envelope of its bytes" % i)
        if not compressible and after != before:
            raise Failure("record %d changed although compressing it does not pay" % i)
    before = sum(map(len, bodies))
    after = sum(map(len, result))
    change = c_divide((after - before) * 100 + c_divide(before, 2), before)
    summary = ("Database data went from %d bytes to %d bytes, a %d%% change." % (before, after, change)).encode()
    if boxes != [(b"Done!", summary)]:
        raise Failure("boxes shown: %r, expected only (Done!, %r)" % (boxes, summary))
    print("    ok: %s" % summary.decode())


def error_case(display, run, work, shots, args, name):
    print("error box: recsqueeze %s" % " ".join(args))
    directory = os.path.join(work, name)
    compare.prepare(directory, {})
    program = run(args, directory, name)
    try:
        box = display.find_window("Error", program.process)
        display.screenshot(os.path.join(shots, "%s-box.png" % name))
        display.press(box, "Return")
        status = program.wait()
    finally:
        program.stop()
    boxes, dialogs = program.calls()
    expected = [(b"Error", ("Cannot open %s." % args[-1]).encode())]
    if dialogs or boxes != expected:
        raise Failure("boxes shown: %r (and %d dialogs), expected only %r" % (boxes, dialogs, expected))
    if status != 1:
        raise Failure("exit status %s after the Error box, not 1" % status)
    if os.listdir(directory):
        raise Failure("files were left: %s" % os.listdir(directory))
    print("    ok: Error / %s" % expected[0][1].decode())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--windows", required=True, help="recsqueeze.exe")
    parser.add_argument("--work", required=True, help="directory for the prefix, files and screenshots")
    parser.add_argument("emulator", nargs="+", help="command that runs a Windows program")
    options = parser.parse_args()

    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print("SKIPPED: %s not installed (Debian: %s)"
              % (", ".join(missing), ", ".join(TOOLS[t] for t in missing)))
        return SKIPPED

    work = os.path.abspath(options.work)
    shots = os.path.join(work, "screenshots")
    os.makedirs(work, exist_ok=True)
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    exe = os.path.abspath(options.windows)

    # A prefix of its own: a wine session started without a display keeps
    # drawing nowhere, so this one must not share the headless tests' server.
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "wineprefix"))
    env.pop("DISPLAY", None)
    subprocess.run(options.emulator + ["--new-prefix"], env=env, check=True, timeout=300)
    try:
        if not compare.set_relay_trace(options.emulator, env):
            raise Failure("could not set wine's relay trace up")
        # The programs below start a new wine session, on the display.
        subprocess.run(options.emulator + ["--stop"], env=env, timeout=60)
        display = Display(os.path.join(work, "xvfb.log"))
        try:
            program_env = dict(env, PALMKEYS_WINE_DISPLAY=display.name, WINEDEBUG=compare.TRACE_SETTINGS)

            def run(args, cwd, name):
                return Program(options.emulator, exe, args, cwd, program_env,
                               os.path.join(work, name + ".trace"))

            # A short directory, under which a path of exact length is made.
            top = tempfile.mkdtemp(prefix="recsqueeze-dialog-")
            try:
                dialog_case(display, run, top, shots)
            finally:
                shutil.rmtree(top, ignore_errors=True)
            error_case(display, run, work, shots, ["missing.pdb"], "error")
            error_case(display, run, work, shots, ["-n", "missing.pdb"], "error-noninteractive")
        except Failure:
            try:
                display.screenshot(os.path.join(shots, "at-failure.png"))
            except Exception:  # the display itself may be what failed
                pass
            raise
        finally:
            display.close()
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        subprocess.run(options.emulator + ["--stop"], env=env, timeout=60)
    print("the file-open dialog and the message boxes work")
    return 0


if __name__ == "__main__":
    sys.exit(main())
