#!/usr/bin/python3
"""Writes each module's plug-in property list from its declarative description.

Usage: generate_pipl.py <description> <output folder> [<project version>]

Writes <module>.pipl into the output folder for every list the description
holds, byte for byte in the host's property-list format: a 10-byte header
(reserved 1, list version 0, property count), then each property as vendor
code, key, id 0, data length and data, every data area zero-filled to a
multiple of 4 bytes. @VERSION@ in a value stands for the project version
(major.minor.fix) given on the command line.
"""

import os
import shlex
import struct
import sys

VENDOR = "8BIM"


class DescriptionError(Exception):
    pass


def four_char_code(text):
    """A four-character code as the host stores it: a 32-bit number whose most
    significant byte is the first character, written little-endian."""
    raw = text.encode("ascii")
    if len(raw) != 4:
        raise DescriptionError(f"four-character code {text!r} is not four characters")
    return struct.pack("<I", int.from_bytes(raw, "big"))


def fill(data):
    return b"\0" * (-len(data) % 4)


def number(text, bits):
    value = int(text, 0)
    if not 0 <= value < (1 << bits):
        raise DescriptionError(f"{text} does not fit in {bits} bits")
    return value


def string_bytes(text):
    raw = text.encode("ascii")
    if b"\0" in raw:
        raise DescriptionError(f"string {text!r} holds a zero byte")
    return raw


# Each type gives (counted bytes, uncounted fill).
def encode_code(text):
    return four_char_code(text), b""


def encode_u16(text):
    data = struct.pack("<H", number(text, 16))
    return data, fill(data)


def encode_u32(text):
    return struct.pack("<I", number(text, 32)), b""


def encode_version(text):
    major, dot, minor = text.partition(".")
    if not dot:
        raise DescriptionError(f"version {text!r} is not major.minor")
    return struct.pack("<HH", number(major, 16), number(minor, 16)), b""


def encode_packed(text):
    """The host's packed version word from major.minor.fix.stage.build: build
    in bits 0-8, stage 9-10, fix 11-14, minor 15-18, major 19-21."""
    parts = text.split(".")
    if len(parts) != 5:
        raise DescriptionError(f"version {text!r} is not major.minor.fix.stage.build")
    major, minor, fix, stage, build_ = (int(p, 10) for p in parts)
    for value, bits, what in ((major, 3, "major"), (minor, 4, "minor"), (fix, 4, "fix"),
                              (stage, 2, "stage"), (build_, 9, "build")):
        if not 0 <= value < (1 << bits):
            raise DescriptionError(f"version {text!r}: {what} does not fit in {bits} bits")
    word = major << 19 | minor << 15 | fix << 11 | stage << 9 | build_
    return struct.pack("<I", word), b""


def encode_pstring(text):
    raw = string_bytes(text)
    if len(raw) > 255:
        raise DescriptionError(f"string {text!r} is longer than a count byte can say")
    data = bytes([len(raw)]) + raw
    return data + fill(data), b""


def encode_cstring(text):
    data = string_bytes(text) + b"\0"
    return data + fill(data), b""


ENCODERS = {
    "code": encode_code,
    "u16": encode_u16,
    "u32": encode_u32,
    "version": encode_version,
    "packed": encode_packed,
    "pstring": encode_pstring,
    "cstring": encode_cstring,
}


def encode_property(key, type_name, value):
    encoder = ENCODERS.get(type_name)
    if encoder is None:
        raise DescriptionError(f"unknown type {type_name!r}")
    counted, uncounted = encoder(value)
    head = four_char_code(VENDOR) + four_char_code(key) + struct.pack("<II", 0, len(counted))
    return head + counted + uncounted


def parse(path):
    """The lists of a description: {module: [(key, type, value), ...]}."""
    lists = {}
    current = None
    with open(path, encoding="ascii") as f:
        for number_, line in enumerate(f, 1):
            try:
                words = shlex.split(line, comments=True)
            except ValueError as e:
                raise DescriptionError(f"{path}:{number_}: {e}")
            if not words:
                continue
            if words[0] == "list":
                if len(words) != 2:
                    raise DescriptionError(f"{path}:{number_}: expected: list <module>")
                current = words[1]
                if current in lists:
                    raise DescriptionError(f"{path}:{number_}: list {current} given twice")
                lists[current] = []
                continue
            if current is None:
                raise DescriptionError(f"{path}:{number_}: property before the first list")
            if len(words) != 3:
                raise DescriptionError(f"{path}:{number_}: expected: <key> <type> <value>")
            lists[current].append((number_, *words))
    return lists


def build(path, properties):
    body = b""
    for line, key, type_name, value in properties:
        try:
            body += encode_property(key, type_name, value)
        except (DescriptionError, ValueError) as e:
            raise DescriptionError(f"{path}:{line}: {key}: {e}")
    return struct.pack("<HII", 1, 0, len(properties)) + body


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    description, out_dir = argv[1], argv[2]
    version = argv[3] if len(argv) == 4 else None
    try:
        lists = parse(description)
        for properties in lists.values():
            for i, (line, key, type_name, value) in enumerate(properties):
                if "@VERSION@" in value:
                    if version is None:
                        raise DescriptionError(f"{description}:{line}: no project version given")
                    properties[i] = (line, key, type_name, value.replace("@VERSION@", version))
        os.makedirs(out_dir, exist_ok=True)
        for module, properties in lists.items():
            write(os.path.join(out_dir, module + ".pipl"), build(description, properties))
    except (DescriptionError, OSError) as e:
        print(f"generate_pipl: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
