#!/usr/bin/env python3
"""Writes the level-stream seeds that carry one resource of each kind the game's own handlers read.

Each seed is a level stream of embedded-resource chunks (1814): the resource header (name, GUID,
type, file path, arguments, lock flag) and the resource's bytes, taken from a kept input of the
handler's own fuzz target. "every_handler.bin" holds one resource of each kind and unloads the
first again (chunk 1807). Run from anywhere, after the handlers' corpora exist:
    python3 fuzz/support/level_stream_corpus.py
"""
import os
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
STAMP = 0x1C020037  # the library stamp the level writer puts in every chunk header
LOAD_EMBEDDED = 0x716
UNLOAD = 0x70F

# (seed name, resource type, the handler target's kept input)
RESOURCES = [
    ("spline.bin", "rwID_SPLINE", "spline_resource/closed.bin"),
    ("rail_path.bin", "qelID_RAILPATH", "rail_path/square_oneway.bin"),
    ("navigation_mesh.bin", "wbID_NAVIGATIONMESH", "rail_path/line.bin"),
    ("particle_bank.bin", "qelID_PARTICLEBANK", "particle_bank/minimal.bin"),
    ("wave_dictionary.bin", "qelID_WAVEDICT", "wave_dictionary/two_waves.bin"),
    ("light_volume.bin", "LVO", "light_volume/small.bin"),
    ("uv_animation.bin", "UVA", "uvanim_dict/dictionary_and_material.bin"),
    ("static_world_collision.bin", "wbID_STATICWORLDCOLLISION", "static_world_collision/floor.bin"),
]


def chunk(kind: int, payload: bytes) -> bytes:
    return struct.pack("<III", kind, len(payload), STAMP) + payload


def text(value: str) -> bytes:
    raw = value.encode() + b"\0"
    return struct.pack("<I", len(raw)) + raw


def guid(number: int) -> bytes:
    return struct.pack("<IIII", 0x51A7E000 + number, 0x72B, 0, number)


def embedded(name: str, number: int, kind: str, data: bytes) -> bytes:
    header = text(name) + guid(number) + text(kind) + text("") + text("") + struct.pack("<I", 0)
    return chunk(LOAD_EMBEDDED, struct.pack("<I", len(header)) + header + struct.pack("<I", len(data)) + data)


def main() -> None:
    folder = os.path.join(CORPUS, "level_stream")
    everything = b""
    for number, (seed, kind, source) in enumerate(RESOURCES, start=1):
        with open(os.path.join(CORPUS, source), "rb") as f:
            data = f.read()
        stream = embedded(seed.split(".")[0], number, kind, data)
        with open(os.path.join(folder, seed), "wb") as f:
            f.write(stream)
        everything += stream
    everything += chunk(UNLOAD, guid(1))
    with open(os.path.join(folder, "every_handler.bin"), "wb") as f:
        f.write(everything)


if __name__ == "__main__":
    main()
