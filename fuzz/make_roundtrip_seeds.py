#!/usr/bin/python3
"""Writes the round-trip fuzzer's seeds into fuzz/corpus/roundtrip/.

Each seed is two little-endian bytes giving the split, then the old file, then
the new file: pairs with the edits the payload maker must encode (byte
changes, insertions, deletions, moved blocks, growth, shrinking) and the empty
edge cases, so the fuzzer starts from real differences instead of noise.
"""

import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus", "roundtrip")


def seed(old, new):
    return struct.pack("<H", len(old)) + old + new


def main():
    rng = random.Random(0x54617672)
    old = bytes(rng.randrange(256) for _ in range(3000))
    changed = bytearray(old)
    for i in range(0, len(changed), 97):
        changed[i] ^= 0x5A
    moved = old[1500:] + old[:1500]
    inserted = old[:1000] + b"inserted text " * 20 + old[1000:]
    deleted = old[:800] + old[1300:]
    grown = old + bytes(rng.randrange(256) for _ in range(900))
    shrunk = old[200:2100]
    text_old = b"The quick brown fox jumps over the lazy dog. " * 40
    text_new = text_old.replace(b"lazy", b"sleepy")
    seeds = {
        "byte_changes": seed(old, bytes(changed)),
        "moved_halves": seed(old, moved),
        "insertion": seed(old, inserted),
        "deletion": seed(old, deleted),
        "grown": seed(old, grown),
        "shrunk": seed(old, shrunk),
        "text_edit": seed(text_old, text_new),
        "identical": seed(old[:500], old[:500]),
        "empty_old": seed(b"", old[:400]),
        "empty_new": seed(old[:400], b""),
        "both_empty": seed(b"", b""),
    }
    os.makedirs(CORPUS, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(CORPUS, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
