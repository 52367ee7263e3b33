#!/usr/bin/python3
"""Lists what denoir's Windows module reader reports of a module, as
python3-pefile reads it: a second reader, written elsewhere, for the tests
to hold the tool's against.

Usage: pe_listing.py <module.aex>

One fact a line: machine, form, library flag, entry point, each export by
name, each imported library with its number of functions, each resource as
type, name, language and size.
"""

import sys

import pefile


def label(entry):
    return str(entry.name) if entry.name is not None else str(entry.id)


def main(path):
    pe = pefile.PE(path)
    print("machine 0x%X" % pe.FILE_HEADER.Machine)
    print("pe32+ %d" % (pe.OPTIONAL_HEADER.Magic == 0x20B))
    print("dll %d" % bool(pe.FILE_HEADER.Characteristics & 0x2000))
    print("entry 0x%X" % pe.OPTIONAL_HEADER.AddressOfEntryPoint)
    exports = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    for symbol in exports:
        if symbol.name is not None:
            print("export %s" % symbol.name.decode())
    for library in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        print("import %s %d" % (library.dll.decode(), len(library.imports)))
    kinds = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    for kind in kinds:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                print("resource %s %s %d %d" % (label(kind), label(name), language.id,
                                                 language.data.struct.Size))


if __name__ == "__main__":
    main(sys.argv[1])
