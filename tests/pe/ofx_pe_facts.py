#!/usr/bin/python3
"""Checks the facts of the bundle's Win64 binary that hosts and the Windows
loader rely on, from the file alone (python3-pefile): a 64-bit DLL exporting
exactly the standard's two entry points by their plain names, importing only
Windows system libraries (its C++ runtime inside it), and nothing by which
loading it could add a thread or an exception handler to the host.

Usage: ofx_pe_facts.py <DeNoir.ofx>
"""

import os
import sys

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pe_facts import (COMPILER_RUNTIMES, FOOTPRINT_IMPORTS, IMAGE_FILE_DLL,  # noqa: E402
                      MACHINE_AMD64, SYSTEM_DLLS, Checker, imported)

EXPORTS = ["OfxGetNumberOfPlugins", "OfxGetPlugin"]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    path = argv[1]
    c = Checker("DeNoir.ofx")
    c.check(os.path.basename(path) == "DeNoir.ofx", "file name DeNoir.ofx", path)
    c.check(os.path.basename(os.path.dirname(path)) == "Win64", "in the bundle's Win64 folder", path)
    pe = pefile.PE(path)
    c.check(pe.FILE_HEADER.Machine == MACHINE_AMD64, "machine type x86-64",
            hex(pe.FILE_HEADER.Machine))
    c.check(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL != 0, "DLL flag set")
    symbols = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    exports = sorted(s.name.decode() if s.name else f"#{s.ordinal}" for s in symbols)
    c.check(exports == EXPORTS, "exports exactly the standard's two entry points", str(exports))
    imports = imported(pe)
    dlls = set(imports)
    c.check(dlls and dlls <= SYSTEM_DLLS, "imports only system DLLs", str(sorted(dlls)))
    c.check(not dlls & COMPILER_RUNTIMES, "no compiler runtime DLL")
    footprint = sorted({f for names in imports.values() for f in names} & FOOTPRINT_IMPORTS)
    c.check(not footprint, "no import that starts threads or adds exception handlers",
            str(footprint))
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
