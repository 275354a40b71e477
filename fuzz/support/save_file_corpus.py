#!/usr/bin/env python3
"""Writes the kept inputs of fuzz/save_file.cpp into fuzz/corpus/save_file/.

A save file is one 12328-byte image: the save text at offset 0 (12289 bytes, ended by a zero)
and the version text at offset 12289 (39 bytes, ended by a zero). Run from anywhere:
    python3 fuzz/support/save_file_corpus.py
"""
import os

IMAGE = 12328
VERSION_AT = 12289


def image(version: bytes, text: bytes) -> bytearray:
    out = bytearray(IMAGE)
    out[0:len(text)] = text
    out[VERSION_AT:VERSION_AT + len(version)] = version
    return out


def main() -> None:
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "save_file")
    os.makedirs(folder, exist_ok=True)
    good = image(b"1.2", b"levels entered 3")
    leftovers = image(b"1.2", b"ab\0def")
    unterminated_text = image(b"1.2", b"q" * VERSION_AT)
    unterminated_version = image(b"v" * 39, b"text")
    inputs = {
        "good.sav": good,
        "leftovers.sav": leftovers,
        "other_version.sav": image(b"1.1", b"levels entered 9"),
        "empty.sav": b"",
        "short_of_version.sav": good[:VERSION_AT],
        "cut_in_version.sav": good[:VERSION_AT + 2],
        "cut_after_version.sav": good[:VERSION_AT + 4],
        "longer.sav": good + b"trailing bytes",
        "unterminated_text.sav": unterminated_text,
        "unterminated_version.sav": unterminated_version,
        "invalid_marker.sav": image(b"INVALID!!", b""),
    }
    for name, data in inputs.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bytes(data))


if __name__ == "__main__":
    main()
