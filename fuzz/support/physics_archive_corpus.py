#!/usr/bin/env python3
"""Writes the seeds of fuzz/physics_archive.cpp into fuzz/corpus/physics_archive/.

An input is a mode byte (bit 0 byte swap; bits 1-2 the reader: 0 memory, 1 file, 2 engine
stream), the engine-stream reader's size in 1/255 of the archive, the number of reads, one byte
per read (bits 0-2 the kind: 32-bit signed, 32-bit unsigned, float, 16-bit array, float array,
skip of 64-byte blocks, raw 8-byte blocks; bits 3-7 the count), then the archive. Run from
anywhere:
    python3 fuzz/support/physics_archive_corpus.py
"""
import os
import struct

INT32, UINT32, FLOAT, ARRAY16, ARRAYFLOAT, SKIP, RAW = range(7)


def read(kind: int, count: int = 0) -> int:
    return kind | count << 3


def seed(reader: int, swap: bool, share: int, reads: list, archive: bytes) -> bytes:
    return bytes([reader << 1 | int(swap), share, len(reads)] + reads) + archive


def main() -> None:
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "physics_archive")
    os.makedirs(folder, exist_ok=True)
    # A subpart as the static world collision stores it: a count, indices, a count, floats.
    subpart = struct.pack("<i3Hi", 1, 0, 1, 2, 3) + struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 0, 1)
    subpart_reads = [read(INT32), read(ARRAY16, 3), read(INT32), read(ARRAYFLOAT, 9)]
    tail = bytes(range(200))
    inputs = {
        "memory.bin": seed(0, False, 255, subpart_reads + [read(SKIP, 2), read(RAW, 3)], subpart + tail),
        "file.bin": seed(1, False, 255, subpart_reads + [read(UINT32), read(FLOAT)], subpart + tail[:8]),
        "resource.bin": seed(2, False, 128, subpart_reads + [read(RAW, 31)], subpart + tail),
        "past_the_end.bin": seed(0, False, 255, [read(INT32), read(ARRAYFLOAT, 4), read(INT32)], b"\1\0\0\0\0\0"),
        "byte_swapped.bin": seed(0, True, 255, [read(UINT32), read(ARRAY16, 2), read(FLOAT)],
                                 bytes([1, 2, 3, 4, 0x12, 0x34, 0x56, 0x78, 0x3F, 0x80, 0, 0])),
        # What the fuzzer found: raw reads of no bytes (into no buffer), before and after the
        # archive came up short.
        "raw_read_of_nothing.bin": seed(0, False, 255, [read(RAW, 0), read(INT32), read(RAW, 0)], b"\1\2"),
    }
    for name, data in inputs.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
