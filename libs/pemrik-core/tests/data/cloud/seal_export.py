#!/usr/bin/python3
# Seals any zip archive as a drive export with a passphrase, the way Pemrik writes one:
# usage seal_export.py ARCHIVE.zip PASSPHRASE OUT
import hashlib, os, struct, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

archive, passphrase, out = sys.argv[1:4]
plain = open(archive, "rb").read()
salt = os.urandom(16)
key = hashlib.pbkdf2_hmac("sha256", passphrase.encode(), salt, 600000, 32)
chunks = [plain[i:i + 4194304] for i in range(0, len(plain), 4194304)] + [b""]
with open(out, "wb") as f:
    f.write(b"PEMRIK01" + salt)
    for number, chunk in enumerate(chunks):
        nonce = os.urandom(12)
        sealed = nonce + AESGCM(key).encrypt(nonce, chunk, struct.pack("<Q", number))
        f.write(struct.pack("<I", len(sealed)) + sealed)
