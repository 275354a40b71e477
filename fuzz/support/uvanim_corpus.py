#!/usr/bin/env python3
"""Writes the kept inputs of fuzz/uvanim_dict.cpp that come from the demo content into
fuzz/corpus/uvanim_dict/: the works level's UV animation dictionary as content-build makes it
from content/demo/works.uvanim, alone and behind a chunk the game's reader passes over.
Build the demo content first (scripts/test or scripts/play), then run from anywhere:
    python3 fuzz/support/uvanim_corpus.py [BUILD_FOLDER]
"""
import os
import struct
import sys


def main() -> None:
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build")
    with open(os.path.join(build, "data", "demo", "works.uva"), "rb") as source:
        dictionary = source.read()
    # A string chunk (0x13) of four bytes, stamped with the dictionary's own library version.
    version = struct.unpack_from("<I", dictionary, 8)[0]
    leading = struct.pack("<III", 0x13, 4, version) + b"belt"
    folder = os.path.join(root, "fuzz", "corpus", "uvanim_dict")
    os.makedirs(folder, exist_ok=True)
    for name, data in (("works_belt.bin", dictionary), ("works_belt_after_a_chunk.bin", leading + dictionary)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
