#!/usr/bin/python3
"""Checks the facts of a built Windows module that the host and the Windows
loader rely on, from the file alone (python3-pefile).

Usage: pe_facts.py <module.aex> <list.pipl>

The module's name selects its expectations. The list file is the one the
build embedded; the module's PIPL resource must hold exactly its bytes.
Prints one line per fact and exits non-zero when any fails.
"""

import os
import sys

import pefile

IMAGE_FILE_DLL = 0x2000
MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664
MAGIC_PE32 = 0x10B
MAGIC_PE32_PLUS = 0x20B
RT_MANIFEST = 24
LANG_EN_US = 1033

# What a system DLL is: a library every Windows installation carries, never
# one of the compiler's runtime libraries.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ntdll.dll", "user32.dll", "advapi32.dll"}
COMPILER_RUNTIMES = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libgcc_s_dw2-1.dll",
                     "libwinpthread-1.dll"}

# What would let a module add to the host's process more than its code and
# data when it loads: an exception handler of its own, a thread, or the means
# to look up the functions that make either.
FOOTPRINT_IMPORTS = {
    "AddVectoredExceptionHandler", "AddVectoredContinueHandler", "SetUnhandledExceptionFilter",
    "RtlAddVectoredExceptionHandler", "RtlAddVectoredContinueHandler",
    "CreateThread", "CreateRemoteThread", "CreateRemoteThreadEx", "_beginthread", "_beginthreadex",
    "GetProcAddress", "LoadLibraryA", "LoadLibraryW", "LoadLibraryExA", "LoadLibraryExW",
}

EXPECTED = {
    "DeNoir_64": {
        "machine": MACHINE_AMD64,
        "magic": MAGIC_PE32_PLUS,
        "export": "EntryPointFunc",
        "imports": "system",
        "entry_point": "nonzero",
        "resources": {("PIPL", 16000, LANG_EN_US), (RT_MANIFEST, 2, LANG_EN_US)},
        "pipl_id": 16000,
    },
    "DENOIR": {
        "machine": MACHINE_I386,
        "magic": MAGIC_PE32,
        "export": "main",
        "imports": "none",
        "entry_point": "zero",
        "resources": {("PIPL", 128, LANG_EN_US)},
        "pipl_id": 128,
    },
}


class Checker:
    def __init__(self, module):
        self.module = module
        self.failures = 0

    def check(self, ok, fact, detail=""):
        print(f"{'ok  ' if ok else 'FAIL'} {self.module}: {fact}" + (f" ({detail})" if detail else ""))
        if not ok:
            self.failures += 1


def resources(pe):
    """(type, id, language) -> bytes for every resource."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        type_key = str(type_entry.name) if type_entry.name is not None else type_entry.id
        for name_entry in type_entry.directory.entries:
            name_key = str(name_entry.name) if name_entry.name is not None else name_entry.id
            for lang_entry in name_entry.directory.entries:
                data = lang_entry.data.struct
                found[(type_key, name_key, lang_entry.id)] = pe.get_data(data.OffsetToData, data.Size)
    return found


def imported(pe):
    """{dll name (lower case): [function names]}."""
    result = {}
    for attr in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        for entry in getattr(pe, attr, []):
            names = [i.name.decode() if i.name else f"#{i.ordinal}" for i in entry.imports]
            result.setdefault(entry.dll.decode().lower(), []).extend(names)
    return result


def check_module(path, pipl_path):
    module = os.path.splitext(os.path.basename(path))[0]
    expected = EXPECTED.get(module)
    c = Checker(module)
    if expected is None:
        c.check(False, "known module", f"no expectations for {module}")
        return c.failures
    c.check(path.endswith(".aex"), "file name ends in .aex", path)
    pe = pefile.PE(path)

    machine = pe.FILE_HEADER.Machine
    c.check(machine == expected["machine"], "machine type", hex(machine))
    magic = pe.OPTIONAL_HEADER.Magic
    c.check(magic == expected["magic"], "optional header kind (PE32 or PE32+)", hex(magic))
    c.check(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL != 0, "DLL flag set")

    symbols = pe.DIRECTORY_ENTRY_EXPORT.symbols if hasattr(pe, "DIRECTORY_ENTRY_EXPORT") else []
    exports = [s.name.decode() if s.name else f"#{s.ordinal}" for s in symbols]
    c.check(exports == [expected["export"]], f"exports exactly {expected['export']}, undecorated",
            str(exports))
    c.check(not any(s.forwarder for s in symbols), "export is code in the module, not forwarded")

    imports = imported(pe)
    if expected["imports"] == "none":
        c.check(not imports, "imports nothing (empty import table)", str(sorted(imports)))
        tls = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]]
        c.check(tls.VirtualAddress == 0 and tls.Size == 0, "no thread-local storage callbacks")
    else:
        dlls = set(imports)
        c.check(dlls and dlls <= SYSTEM_DLLS, "imports only system DLLs", str(sorted(dlls)))
        c.check(not dlls & COMPILER_RUNTIMES, "no compiler runtime DLL",
                str(sorted(dlls & COMPILER_RUNTIMES)))
        c.check("DisableThreadLibraryCalls" in imports.get("kernel32.dll", []),
                "attach hook calls DisableThreadLibraryCalls")
        footprint = sorted({n for names in imports.values() for n in names} & FOOTPRINT_IMPORTS)
        c.check(not footprint, "can register no exception handler and start no thread",
                ", ".join(footprint))

    entry = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    if expected["entry_point"] == "zero":
        c.check(entry == 0, "no entry point (AddressOfEntryPoint 0)", hex(entry))
    else:
        c.check(entry != 0, "has the loader's entry point (attach hook)", hex(entry))

    found = resources(pe)
    c.check(set(found) == expected["resources"], "resources by type, id and language",
            str(sorted(found, key=str)))
    with open(pipl_path, "rb") as f:
        pipl = f.read()
    embedded = found.get(("PIPL", expected["pipl_id"], LANG_EN_US))
    c.check(embedded == pipl, f"PIPL resource holds the {len(pipl)} bytes of {os.path.basename(pipl_path)}",
            f"{len(embedded) if embedded is not None else 'no'} bytes embedded")

    manifest = found.get((RT_MANIFEST, 2, LANG_EN_US))
    if manifest is not None:
        text = manifest.decode("utf-8")
        c.check('level="asInvoker"' in text and 'uiAccess="false"' in text,
                "manifest asks for the caller's privilege level, no UI access")
        c.check("<dependency" not in text, "manifest names no side-by-side runtime")
    return c.failures


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    return 1 if check_module(argv[1], argv[2]) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
