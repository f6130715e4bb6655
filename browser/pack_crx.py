#!/usr/bin/env python3
"""Packs an unpacked Chromium extension folder into a CRX3 file signed with an RSA key.

usage: pack_crx.py FOLDER KEY.pem OUT.crx

The file is "Cr24", the format version (3), the header's length, the header (a protocol buffer
holding the public key, the signature and the signed data, which names the extension id), then
the zip of the folder. The signature covers a fixed prefix, the signed data and the zip, so the
browser can tell the archive came from the holder of the key. openssl does the signing; the key
is only ever read by it.
"""
import hashlib
import io
import os
import struct
import subprocess
import sys
import zipfile


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, payload):
    """A length-delimited protocol buffer field."""
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def zip_folder(folder):
    # Sorted names and a fixed time: the same folder always gives the same archive.
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as archive:
        for top, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(top, name)
                entry = zipfile.ZipInfo(os.path.relpath(path, folder), (1980, 1, 1, 0, 0, 0))
                entry.compress_type = zipfile.ZIP_DEFLATED
                entry.external_attr = 0o644 << 16
                with open(path, "rb") as source:
                    archive.writestr(entry, source.read())
    return data.getvalue()


def main():
    if len(sys.argv) != 4:
        sys.stderr.write("usage: pack_crx.py FOLDER KEY.pem OUT.crx\n")
        return 2
    folder, key, out = sys.argv[1:]
    public_key = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"],
                                check=True, stdout=subprocess.PIPE).stdout
    crx_id = hashlib.sha256(public_key).digest()[:16]
    signed_data = field(1, crx_id)
    archive = zip_folder(folder)
    to_sign = b"CRX3 SignedData\x00" + struct.pack("<I", len(signed_data)) + signed_data + archive
    signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=to_sign,
                               check=True, stdout=subprocess.PIPE).stdout
    header = field(2, field(1, public_key) + field(2, signature)) + field(10000, signed_data)
    partial = out + ".new"
    with open(partial, "wb") as crx:
        crx.write(b"Cr24" + struct.pack("<II", 3, len(header)) + header + archive)
    os.replace(partial, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
