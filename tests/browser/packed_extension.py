#!/usr/bin/env python3
"""The packed Chromium extension as a browser checks it: tolvane.crx must be a CRX3 file whose
signature over the signed data and the archive verifies with the public key it carries, whose
signed data names the id that key gives, and whose manifest carries that same key, so the browser
installs it under that id; and the build tree's host manifest must allow that id.

usage: packed_extension.py <build folder>
"""
import base64
import hashlib
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zipfile


def fields(data):
    """The length-delimited fields of a protocol buffer message: (number, bytes) pairs."""
    at, out = 0, []
    while at < len(data):
        key, at = varint(data, at)
        if key & 7 != 2:
            raise ValueError("unexpected wire type %d" % (key & 7))
        size, at = varint(data, at)
        out.append((key >> 3, data[at:at + size]))
        at += size
    return out


def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def fail(message):
    sys.stderr.write("FAIL: %s\n" % message)
    sys.exit(1)


def main():
    build = sys.argv[1]
    crx = open(os.path.join(build, "share/tolvane/browser/tolvane.crx"), "rb").read()
    magic, version, header_size = struct.unpack("<4sII", crx[:12])
    if magic != b"Cr24" or version != 3:
        fail("not a CRX3 file: %r version %d" % (magic, version))
    header = dict((number, value) for number, value in fields(crx[12:12 + header_size])
                  if number != 2)
    proofs = [value for number, value in fields(crx[12:12 + header_size]) if number == 2]
    archive = crx[12 + header_size:]
    signed_data = header.get(10000)
    if signed_data is None or len(proofs) != 1:
        fail("the header holds %d RSA proofs and %s signed data" %
             (len(proofs), "no" if signed_data is None else "its"))
    proof = dict(fields(proofs[0]))
    public_key, signature = proof[1], proof[2]
    crx_id = dict(fields(signed_data))[1]
    if crx_id != hashlib.sha256(public_key).digest()[:16]:
        fail("the signed data names another id than the key gives")
    extension_id = "".join(chr(ord("a") + int(digit, 16)) for digit in crx_id.hex())

    with tempfile.TemporaryDirectory() as work:
        key_file = os.path.join(work, "public.der")
        signature_file = os.path.join(work, "signature")
        open(key_file, "wb").write(public_key)
        open(signature_file, "wb").write(signature)
        signed = b"CRX3 SignedData\x00" + struct.pack("<I", len(signed_data)) + signed_data + archive
        checked = subprocess.run(["openssl", "dgst", "-sha256", "-keyform", "DER", "-verify", key_file,
                                  "-signature", signature_file], input=signed,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if checked.returncode != 0:
            fail("the signature does not verify: %s" % checked.stdout.decode(errors="replace"))

    with zipfile.ZipFile(io.BytesIO(archive)) as extension:
        names = set(extension.namelist())
        manifest = json.loads(extension.read("manifest.json"))
    for name in ("manifest.json", "background.js", "popup.html", "popup.js"):
        if name not in names:
            fail("the archive lacks %s" % name)
    if base64.b64decode(manifest.get("key", "")) != public_key:
        fail("the manifest's key is not the one that signed the file")

    host = json.load(open(os.path.join(build, "native-hosts/build/chromium/org.tolvane.native_host.json")))
    if "chrome-extension://%s/" % extension_id not in host["allowed_origins"]:
        fail("the host manifest does not allow %s: %s" % (extension_id, host["allowed_origins"]))
    print("tolvane.crx: signed, id %s, allowed by the host manifest" % extension_id)


if __name__ == "__main__":
    main()
