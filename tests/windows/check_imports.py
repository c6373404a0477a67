#!/usr/bin/env python3
"""Checks that Windows programs import only DLLs that come with Windows, so
that each .exe runs when copied alone to another machine: the compiler's
runtime (libgcc, libstdc++, winpthread) and zlib must be linked in.

usage: check_imports.py --objdump OBJDUMP PROGRAM.exe...
"""

import argparse
import re
import subprocess
import sys

# What the programs may use of Windows itself: the C runtime, the kernel,
# and user32/comdlg32 for recsqueeze's message boxes and file dialog.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "comdlg32.dll",
               "advapi32.dll", "gdi32.dll", "shell32.dll", "ntdll.dll"}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--objdump", required=True)
    parser.add_argument("programs", nargs="+")
    options = parser.parse_args()
    failed = False
    for program in options.programs:
        headers = subprocess.run([options.objdump, "-p", program], capture_output=True,
                                 text=True, check=True).stdout
        dlls = re.findall(r"DLL Name: (\S+)", headers)
        foreign = [dll for dll in dlls if dll.lower() not in SYSTEM_DLLS]
        print("%s imports %s" % (program, ", ".join(dlls) or "nothing"))
        if not dlls:
            print("  no import table found")
            failed = True
        if foreign:
            print("  not part of Windows: %s" % ", ".join(foreign))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
