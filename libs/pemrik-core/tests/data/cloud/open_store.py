#!/usr/bin/python3
# Rebuilds the files of a pushed cloud copy from its store folder with the recovery key alone,
# using only Python and the cryptography package: usage open_store.py STORE KEYFILE OUT
import json, os, sys
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

MANIFEST = "a4cf2f70f6594e100d4f47d230cd067b66a7c2680dc083b99e7f96df0c548508"

store, key_file, out = sys.argv[1:4]
digits = "".join(c for c in open(key_file).read() if c not in "- \t\r\n")
master = bytes.fromhex(digits)
sealing = HKDF(algorithm=hashes.SHA256(), length=32, salt=b"pemrik cloud v1", info=b"cloud seal").derive(master)

def unseal(name):
    blob = open(os.path.join(store, name), "rb").read()
    return AESGCM(sealing).decrypt(blob[:12], blob[12:], name.encode())

manifest = json.loads(unseal(MANIFEST))
for record in manifest["files"]:
    target = os.path.join(out, record["path"])
    if record["directory"]:
        os.makedirs(target, exist_ok=True)
        continue
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        for piece in record["objects"]:
            f.write(unseal(piece["key"]))
    os.utime(target, (record["modified"], record["modified"]))
print(len(manifest["files"]))
