#!/usr/bin/python3
"""Opens a drive export file without Pemrik: the magic, the salt, then frames of a 4-byte
little-endian length and an AES-256-GCM sealed chunk (12-byte nonce first, the frame number as
8 little-endian bytes of associated data), closed by a frame sealing nothing. The key is
PBKDF2-HMAC-SHA256 of the passphrase, 600,000 rounds. Writes the zip archive inside.

usage: decode_export.py EXPORT PASSPHRASE ARCHIVE
"""
import struct
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC


def main(export, passphrase, archive):
    with open(export, "rb") as source, open(archive, "wb") as out:
        if source.read(8) != b"PEMRIK01":
            sys.exit("not an export")
        salt = source.read(16)
        key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=600_000).derive(passphrase.encode())
        sealer = AESGCM(key)
        frame = 0
        while True:
            (length,) = struct.unpack("<I", source.read(4))
            sealed = source.read(length)
            chunk = sealer.decrypt(sealed[:12], sealed[12:], struct.pack("<Q", frame))
            if not chunk:
                break
            out.write(chunk)
            frame += 1
        if source.read(1):
            sys.exit("extra data after the last frame")


if __name__ == "__main__":
    main(*sys.argv[1:4])
