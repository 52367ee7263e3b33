#!/usr/bin/python3
"""Writes each module's plug-in property list from its declarative description.

Usage: generate_pipl.py [--set NAME=VALUE ...] <description> <output folder>

Writes <module>.pipl into the output folder for every list the description
holds, each ${NAME} in a value replaced by its --set value (the build passes
the project's version this way), byte for byte in the host's property-list format: a 10-byte header
(reserved 1, list version 0, property count), then each property as vendor
code, key, id 0, data length and data, every data area zero-filled to a
multiple of 4 bytes.
"""

import os
import re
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


# The packed version word: build in bits 0-8, stage 9-10, fix 11-14, minor
# 15-18, major 19-21.
STAGES = {"develop": 0, "alpha": 1, "beta": 2, "release": 3}


def encode_packed(text):
    words = text.split()
    if len(words) != 3 or words[1] not in STAGES or words[0].count(".") != 2:
        raise DescriptionError(f"packed version {text!r} is not major.minor.fix stage build")
    major, minor, fix = words[0].split(".")
    word = (number(major, 3) << 19 | number(minor, 4) << 15 | number(fix, 4) << 11
            | STAGES[words[1]] << 9 | number(words[2], 9))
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


def substitute(text, values):
    def value(match):
        if match.group(1) not in values:
            raise DescriptionError(f"${{{match.group(1)}}} has no --set value")
        return values[match.group(1)]
    return re.sub(r"\$\{(\w+)\}", value, text)


def parse(path, values):
    """The lists of a description: {module: [(line, key, type, value), ...]}."""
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
            try:
                lists[current].append((number_, words[0], words[1], substitute(words[2], values)))
            except DescriptionError as e:
                raise DescriptionError(f"{path}:{number_}: {e}")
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
    args, values = argv[1:], {}
    while len(args) > 2 and args[0] == "--set" and "=" in args[1]:
        name, _, value = args[1].partition("=")
        values[name] = value
        args = args[2:]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    description, out_dir = args
    try:
        lists = parse(description, values)
        os.makedirs(out_dir, exist_ok=True)
        for module, properties in lists.items():
            write(os.path.join(out_dir, module + ".pipl"), build(description, properties))
    except (DescriptionError, OSError) as e:
        print(f"generate_pipl: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
