#!/usr/bin/env python3
"""Writes the kept inputs of fuzz/workspace_packets.cpp that carry level contents, as a workspace
streams them into the game: each kept input of fuzz/level_stream.cpp smaller than 16 KiB (one of
each resource kind, entities and the unload of a resource; the whole levels are left out) as the
chunk bytes of one packet (u32 length, u32 extra of 0). Run from anywhere:
    python3 fuzz/support/workspace_packets_corpus.py
"""
import os
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
LARGEST = 16 * 1024


def main() -> None:
    source = os.path.join(CORPUS, "level_stream")
    folder = os.path.join(CORPUS, "workspace_packets")
    os.makedirs(folder, exist_ok=True)
    for name in sorted(os.listdir(source)):
        with open(os.path.join(source, name), "rb") as f:
            chunks = f.read()
        if len(chunks) >= LARGEST:
            continue
        with open(os.path.join(folder, "level_" + name), "wb") as f:
            f.write(struct.pack("<II", len(chunks), 0) + chunks)


if __name__ == "__main__":
    main()
