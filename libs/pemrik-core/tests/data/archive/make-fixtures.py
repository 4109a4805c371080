#!/usr/bin/env python3
# Makes the hostile zips of the archive tests (the zip command refuses to write such names
# and sizes). Run from this folder: python3 make-fixtures.py
import io
import struct
import zipfile


def hostile_names():
    with zipfile.ZipFile("hostile-names.zip", "w", zipfile.ZIP_STORED) as z:
        for name in ["/abs/a.txt", "../evil.txt", "a/../../evil.txt", "..\\evil.txt",
                     "dir\\file.txt", "ok.txt", "__MACOSX/._ok.txt", ".hidden"]:
            info = zipfile.ZipInfo(name)
            z.writestr(info, "x")


def patch_sizes(data, name, declared):
    """Writes `declared` as the uncompressed size of `name` in both of its headers."""
    name = name.encode()
    out = bytearray(data)
    local = out.find(b"PK\x03\x04" + b"")
    while local != -1:
        length = struct.unpack_from("<H", out, local + 26)[0]
        if out[local + 30:local + 30 + length] == name:
            struct.pack_into("<I", out, local + 22, declared)
        local = out.find(b"PK\x03\x04", local + 4)
    central = out.find(b"PK\x01\x02")
    while central != -1:
        length = struct.unpack_from("<H", out, central + 28)[0]
        if out[central + 46:central + 46 + length] == name:
            struct.pack_into("<I", out, central + 24, declared)
        central = out.find(b"PK\x01\x02", central + 4)
    return bytes(out)


def lying_sizes():
    # big.txt holds 5000 bytes but says 100; inner.zip is a zip of 5000 bytes that says 100.
    inner = io.BytesIO()
    with zipfile.ZipFile(inner, "w", zipfile.ZIP_STORED) as z:
        z.writestr("filler.txt", "y" * 4800)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("big.txt", "z" * 5000)
        z.writestr("inner.zip", inner.getvalue())
    data = patch_sizes(buffer.getvalue(), "big.txt", 100)
    data = patch_sizes(data, "inner.zip", 100)
    with open("lying-sizes.zip", "wb") as f:
        f.write(data)


hostile_names()
lying_sizes()
