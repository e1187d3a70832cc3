#!/usr/bin/python3
"""Makes a package file for the simulated IBM i host.

The host reads a save file as a tar archive: RST restores what lies under dist/kormal/package/,
and the inner service/service.savf (a save file of library VORPKGTMP) holds the install command
KORMALINST and its program. The archive is the same byte for byte for the same arguments.

    make_package.py OUTPUT.savf [--version 2.1.214] [--filler BYTES]
"""

import argparse
import io
import json
import sys
import tarfile


def add_file(archive, name, data):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = 0o644
    info.mtime = 0
    archive.addfile(info, io.BytesIO(data))


def add_folder(archive, name):
    info = tarfile.TarInfo(name)
    info.type = tarfile.DIRTYPE
    info.mode = 0o755
    info.mtime = 0
    archive.addfile(info)


def tar_bytes(entries):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.USTAR_FORMAT) as archive:
        for name, data in entries:
            if data is None:
                add_folder(archive, name)
            else:
                add_file(archive, name, data)
    return buffer.getvalue()


def package_bytes(version, filler=0):
    program = json.dumps({"object": "KORMALINST", "version": version}).encode() + b"\n"
    service = tar_bytes([
        ("VORPKGTMP/KORMALINST.CMD", program),
        ("VORPKGTMP/KORMALINST.PGM", program),
    ])
    root = "dist/kormal/package/"
    entries = [
        (root, None),
        (root + "service/", None),
        (root + "service/service.savf", service),
        (root + "www/", None),
        (root + "www/index.html", f"<!doctype html><title>Kormal {version}</title>\n".encode()),
        (root + "VERSION", f"{version}\n".encode()),
        ("dist/other/NOTES.txt", b"Not part of the package folder.\n"),
    ]
    if filler > 0:
        entries.append((root + "data/filler.bin", bytes(i % 251 for i in range(filler))))
    return tar_bytes(entries)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--version", default="2.1.214")
    parser.add_argument("--filler", type=int, default=0, help="bytes of extra data")
    arguments = parser.parse_args(argv)
    with open(arguments.output, "wb") as file:
        file.write(package_bytes(arguments.version, arguments.filler))
    return 0


if __name__ == "__main__":
    sys.exit(main())
