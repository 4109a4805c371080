#!/usr/bin/python3
# Opens a drive export into its plain zip archive with the passphrase, using only Python and
# the cryptography package: usage open_export.py EXPORT PASSPHRASE OUT.zip
import hashlib, struct, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

export, passphrase, out = sys.argv[1:4]
data = open(export, "rb").read()
assert data[:8] == b"PEMRIK01"
key = hashlib.pbkdf2_hmac("sha256", passphrase.encode(), data[8:24], 600000, 32)
at, number, archive = 24, 0, b""
while True:
    (n,) = struct.unpack("<I", data[at:at + 4])
    blob = data[at + 4:at + 4 + n]
    chunk = AESGCM(key).decrypt(blob[:12], blob[12:], struct.pack("<Q", number))
    at += 4 + n
    number += 1
    if not chunk:
        break
    archive += chunk
assert at == len(data)
open(out, "wb").write(archive)
