#!/usr/bin/python3
"""Checks the Windows release package against the files it was made from.

Usage: package_contents.py <package.zip> <INSTALL.txt> [--bundle DIR] (<module.aex> <list.pipl>)...

The package holds one folder named after it and in it exactly the install
text, the modules and the OpenFX bundle DIR (its every file), each byte for
byte the file the build made; the bundle's Win64 binary passes the facts of
ofx_pe_facts.py. Each
module is stripped, with a debug link naming the .debug file kept beside the
built module (whose checksum it carries), and passes the facts of
pe_facts.py. The install text names every module.
Prints one line per fact and exits non-zero when any fails.
"""

import os
import struct
import sys
import tempfile
import zipfile
import zlib

import pefile

import ofx_pe_facts
import pe_facts


def section_names(pe, data):
    """Section names, long ones ("/4") read from the COFF string table."""
    strings = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    names = []
    for section in pe.sections:
        name = section.Name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and name[1:].isdigit() and pe.FILE_HEADER.PointerToSymbolTable:
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("ascii", "replace")
        names.append((name, section))
    return names


def check_stripped(c, module_path, data, built_path):
    pe = pefile.PE(data=data)
    names = section_names(pe, data)
    debug = [name for name, _ in names if name.startswith(".debug")]
    c.check(not debug, "no debug sections", str(debug))
    c.check(pe.FILE_HEADER.NumberOfSymbols == 0, "no symbol table",
            f"{pe.FILE_HEADER.NumberOfSymbols} symbols")
    links = [s for name, s in names if name == ".gnu_debuglink"]
    if not links:
        c.check(False, "debug link to the .debug file")
        return
    link = links[0].get_data()[:links[0].Misc_VirtualSize or links[0].SizeOfRawData]
    file_name = link[:link.index(b"\0")].decode()
    crc_at = (len(file_name) + 1 + 3) // 4 * 4
    (crc,) = struct.unpack_from("<I", link, crc_at)
    c.check(file_name == os.path.basename(module_path) + ".debug", "debug link names <module>.aex.debug",
            file_name)
    debug_path = os.path.join(os.path.dirname(built_path), file_name)
    if not os.path.exists(debug_path):
        c.check(False, "the .debug file is kept beside the built module", debug_path)
        return
    with open(debug_path, "rb") as f:
        c.check(zlib.crc32(f.read()) == crc, "debug link checksum matches the .debug file beside it")


def main(argv):
    bundle = None
    if len(argv) > 4 and argv[3] == "--bundle":
        bundle = argv[4]
        argv = argv[:3] + argv[5:]
    if len(argv) < 5 or len(argv) % 2 == 0:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    package, install_text, pairs = argv[1], argv[2], list(zip(argv[3::2], argv[4::2]))
    c = pe_facts.Checker(os.path.basename(package))
    if not os.path.exists(package):
        c.check(False, "package made", f"{package} is missing: run cpack --preset release")
        return 1
    folder = os.path.basename(package)[: -len(".zip")]
    built = {os.path.basename(path): path for path, _ in pairs}
    built[os.path.basename(install_text)] = install_text
    if bundle is not None:
        top = os.path.dirname(bundle)
        for root, _, files in os.walk(bundle):
            for name in files:
                path = os.path.join(root, name)
                built[os.path.relpath(path, top)] = path
    with zipfile.ZipFile(package) as z:
        c.check(z.testzip() is None, "archive reads back without a CRC error")
        members = {name: z.read(name) for name in z.namelist() if not name.endswith("/")}
    expected = {f"{folder}/{name}" for name in built}
    c.check(set(members) == expected, f"holds exactly {sorted(built)} in {folder}/", str(sorted(members)))

    for name, path in built.items():
        with open(path, "rb") as f:
            c.check(members.get(f"{folder}/{name}") == f.read(), f"{name} is the built file byte for byte",
                    path)
    text = members.get(f"{folder}/{os.path.basename(install_text)}", b"").decode("ascii", "replace")
    for module_path, _ in pairs:
        c.check(os.path.basename(module_path) in text, f"install text names {os.path.basename(module_path)}")

    if bundle is not None:
        c.check("OFX_PLUGIN_PATH" in text and "DeNoir.ofx.bundle" in text,
                "install text says where the OpenFX bundle goes")
    failures = c.failures
    if bundle is not None:
        with tempfile.TemporaryDirectory() as unpacked:
            name = os.path.join(os.path.basename(bundle), "Contents", "Win64", "DeNoir.ofx")
            shipped = os.path.join(unpacked, "Win64", "DeNoir.ofx")
            os.makedirs(os.path.dirname(shipped))
            with open(shipped, "wb") as f:
                f.write(members.get(f"{folder}/{name}", b""))
            failures += ofx_pe_facts.main(["ofx_pe_facts.py", shipped])
    with tempfile.TemporaryDirectory() as unpacked:
        for module_path, list_path in pairs:
            name = os.path.basename(module_path)
            data = members.get(f"{folder}/{name}")
            if data is None:
                continue
            shipped = os.path.join(unpacked, name)
            with open(shipped, "wb") as f:
                f.write(data)
            failures += pe_facts.check_module(shipped, list_path)
            module_check = pe_facts.Checker(name)
            check_stripped(module_check, shipped, data, module_path)
            failures += module_check.failures
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
