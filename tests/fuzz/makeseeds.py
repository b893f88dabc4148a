#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Run from anywhere: /usr/bin/python3 tests/fuzz/makeseeds.py. The seeds are small
valid (and a few nearly valid) inputs of each target's layout, so that the
fuzzers start from every format path: both header layouts, every width, names,
CR LF line ends, octal and hexadecimal header integers, partitionings with and
without names and generation-method lines, and the tool's main option sets.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
DASHES = b"-" * 37


def be(value, width):
    return (value & ((1 << (8 * width)) - 1)).to_bytes(width, "big")


def vqfile(kind, header, vectors, width=1, method=b"", version=b"2.0", eol=b"\n", names=True):
    """A version 2 file: header = (bx, by, count, total, bpe, h6, max, h8)."""
    out = kind + b" " + version + eol
    out += b"".join(str(v).encode() + eol for v in header)
    if method:
        out += method + eol
    out += DASHES + eol
    for name, elements, freq in vectors:
        out += (name if names else b"") + b"\0"
        out += b"".join(be(e, width) for e in elements)
        out += be(freq, 4)
    return out


def oldfile(kind, bx, by, vectors, method=None):
    """A version 1 file: one byte per element, 2-byte little-endian frequency."""
    out = kind + b" 1.0\n"
    for v in (bx, by, len(vectors), 0, 0, 0, 0, 255):
        out += str(v).encode() + b"\n"
    if method is not None:
        out += method + b"\n"
    out += DASHES + b"\n"
    for elements, freq in vectors:
        out += bytes(elements) + struct.pack("<H", freq)
    return out


def partitioning(parts, indices, names=None, method=b"", eol=b"\n"):
    out = b"VQ PARTITIONING 2.0" + eol + str(parts).encode() + eol
    out += str(len(indices)).encode() + eol
    if method:
        out += method + eol
    out += DASHES + eol
    for i, p in enumerate(indices):
        line = str(p + 1).encode()
        if names and names[i]:
            line += b" " + names[i]
        out += line + eol
    return out


TS = b"VQ TRAINING SET"
CB = b"VQ CODEBOOK"

# The codebook of the format's worked example: 96 bytes.
EXAMPLE_CB = vqfile(CB, (2, 1, 2, 5, 2, 0, 300, 0), [(b"a", (10, 300), 3), (b"", (0, 1), 2)],
                    width=2, method=b"demo")
SMALL_TS = vqfile(TS, (2, 1, 4, 7, 1, 0, 255, 0),
                  [(b"", (1, 2), 1), (b"", (3, 4), 2), (b"", (1, 2), 3), (b"", (9, 0), 1)])
SMALL_CB = vqfile(CB, (2, 1, 2, 2, 1, 0, 255, 0), [(b"", (1, 2), 1), (b"", (8, 1), 1)])
BINARY_TS = vqfile(TS, (4, 1, 3, 4, 4, 0, 1000000, 0),
                   [(b"", (0, 1000000, 0, 0), 2), (b"", (1000000, 1000000, 0, 0), 1),
                    (b"", (0, 0, 0, 1000000), 1)], width=4)
BINARY_CB = vqfile(CB, (4, 1, 2, 2, 4, 0, 1000000, 0),
                   [(b"", (0, 1000000, 0, 0), 1), (b"", (500000, 0, 0, 1000000), 1)], width=4)
PARTITIONS = partitioning(2, (0, 1, 0, 1))

CODEBOOK = {
    "example-v2": EXAMPLE_CB,
    "trainingset-v2": SMALL_TS,
    "total-mismatch": vqfile(TS, (1, 2, 2, 4, 1, 0, 255, 0), [(b"", (1, 2), 1), (b"", (3, 4), 2)]),
    "width3-names": vqfile(CB, (3, 1, 2, 3, 3, 7, 16777215, 9),
                           [(b"first", (16777215, 0, 65536), 1), (b"x" * 79, (1, 2, 3), 2)],
                           width=3, method=b"gen"),
    "width4-negative": vqfile(TS, (2, 2, 1, -5, 4, 0, 0, 0), [(b"n", (-1, -2147483648, 2147483647, 0), -5)],
                              width=4),
    "old-trainingset": oldfile(TS, 2, 1, [((1, 2), 258), ((255, 0), 1)]),
    "old-codebook": oldfile(CB, 1, 2, [((7, 8), 3)], method=b"old method"),
    "crlf": vqfile(CB, (2, 1, 1, 1, 1, 0, 255, 0), [(b"", (1, 2), 1)], method=b"m", eol=b"\r\n"),
    "octal-hex": (b"VQ TRAINING SET 2.0\n0x2\n01\n2\n+3\n1\n0\n0377\n-0\n" + DASHES + b"\n"
                  + b"\0\x01\x02\0\0\0\x01" + b"\0\x03\x04\0\0\0\x02"),
    "no-vectors": vqfile(CB, (4, 4, 0, 0, 1, 0, 255, 0), []),
    "binary": BINARY_TS,
}

PARTITIONING = {
    # byte 0: training set size; byte 1: 1 + (bits 0-1) elements, bit 2 names, bit 3 large frequencies
    "example": bytes([5, 4]) + partitioning(3, (0, 2, 1, 0, 2), [b"v0", None, b"v2", None, b"v4"]),
    "method": bytes([4, 1]) + partitioning(2, (0, 1, 1, 0), method=b"demo"),
    "crlf": bytes([3, 8]) + partitioning(2, (1, 0, 1), eol=b"\r\n"),
    "octal-hex": bytes([3, 2]) + b"VQ PARTITIONING 2.0\n012\n0x3\n" + DASHES + b"\n010\n0x2 rest\n1\n",
    "empty-set": bytes([0, 0]) + partitioning(1, ()),
    "more-partitions": bytes([2, 3]) + partitioning(6, (5, 0)),
}

HEADERTEXT = {
    # byte 0: count m of operation bytes; then m operation bytes; then the stream
    "codebook-header": bytes([11, 1, 2, 2, 2, 2, 2, 2, 2, 2, 4, 5]) + EXAMPLE_CB[:77],
    "lines": bytes([4, 0, 8 * 5, 1, 6]) + b"VQ CODEBOOK 2.0\nshort\n" + b"y" * 90 + b"\n\0zero\n",
    "integers": bytes([6, 3, 2, 3, 3, 2, 7]) + b" 010 0x1f -12 +7 0x 99999999999 - 2147483648\t-2147483648\n",
    "separator": bytes([3, 5, 4, 0]) + b"---\r\n" + DASHES + b"\nrecords",
    "texts": bytes([2, 6, 7]) + b"- lead\0 space\0" + b"z" * 78 + b"\0\n",
}

FILETYPE = {
    # byte 0: files (bit 0 x, 1 x.ts, 2 x.cb, 3 x.pa, 4 x a folder, 5 name x.dat, 6 order from bytes 2-5,
    # 7 a byte of folders after the room byte); byte 1: order from the table; next byte: room in the
    # name buffer; then contents split at 0xFF
    "ts-and-cb-12": bytes([0b0110, 0, 7]) + SMALL_TS[:40] + b"\xff" + SMALL_CB[:40],
    "pa-only-231": bytes([0b1000, 1, 3]) + PARTITIONS,
    "unrecognised-x": bytes([0b0011, 0, 3]) + b"not a vq file\n\xff" + SMALL_TS[:30],
    "empty-x-and-cb": bytes([0b0101, 1, 3]) + b"\xff" + SMALL_CB[:20],
    "folder-x": bytes([0b10101, 1, 3]) + b"\xff" + SMALL_CB[:20],
    "invalid-order": bytes([0b0100, 4, 3]) + b"VQ CODEBOOK\n",
    "order-from-bytes": bytes([0b1000110, 0, 0, 0, 0, 132, 3]) + b"VQ TRAINING SET\xffVQ CODEBOOK",
    "no-room": bytes([0b0010, 0, 0]) + b"VQ TRAINING SET 2.0\n",
    "dat-name": bytes([0b100011, 1, 3]) + b"VQ CODEBOOK 2.0\n",
    "folder-candidate": bytes([0b10000111, 0, 3, 0b0010]) + b"not a vq file\n\xff\xff" + SMALL_CB[:20],
}

CMDLINE = {
    # byte 0: slot arrangement; then the arguments separated by zero bytes
    "tool": b"\x00-Q0\0a\0b",
    "flags": b"\x00-P\0-w\0-B1\0one\0two",
    "lists": b"\x00-D3,5\0-Q-3\0-qx7\0-Q5,9\0a\0b",
    "bad-range": b"\x00-Q100\0a\0b",
    "empty-place": b"\x00-Q,\0a\0b",
    "unknown": b"\x00-X\0a\0b",
    "lone-dash": b"\x00-\0a\0b",
    "too-few": b"\x00one",
    "too-many": b"\x00a\0b\0c",
    "huge-number": b"\x00-D99999999999\0a\0b",
    "extensions": b"\x01in\0out",
    "same-output": b"\x01x.cb\0X.CB",
    "optional": b"\x02a\0b\0c",
    "long-name": b"\x03abcdefgh\0o",
}

BITSTREAM = {
    # even byte 0: fields of (width byte, 4-byte value); odd byte 0: byte 1 = operation count, ops, stream
    "write-fields": b"\x00" + b"".join(bytes([w]) + be(v, 4) for w, v in
                                       ((5, 6), (34, -1), (2, 0), (40, 1), (60, 0), (33, 12345), (39, -7))),
    "read-ops": b"\x01\x06" + bytes([0, 0, 1 | 3 << 2, 2, 3, 1 | 40 << 2]) + b"\xb2\x60\xff\x00",
    "read-past-end": b"\x01\x02" + bytes([1 | 12 << 2, 0]) + b"\xe0",
}

SEP = b"\n#FILE#\n"
VQSTAT = {
    "codebook": b"one\ntwo" + SEP + SMALL_TS + SEP + SMALL_CB,
    "oneline": b"-Q0\none\ntwo.cb" + SEP + SMALL_TS + SEP + SMALL_CB,
    "table": b"-P\n-B\none\ntwo" + SEP + SMALL_TS + SEP + SMALL_CB,
    "double-way": b"-W\none\ntwo" + SEP + SMALL_TS + SEP
                  + vqfile(CB, (2, 1, 4, 4, 1, 0, 255, 0), [(b"", (i, 2 * i), 1) for i in range(4)]),
    "partitioning": b"-P\none\ntwo" + SEP + SMALL_TS + SEP + PARTITIONS,
    "sc": b"-D2\none\ntwo" + SEP + BINARY_TS + SEP + BINARY_CB,
    "jaccard": b"-D3\n-Q0\none\ntwo" + SEP + BINARY_TS + SEP + BINARY_CB,
    "dice-partitioning": b"-D4\none\ntwo" + SEP + BINARY_TS + SEP + partitioning(2, (0, 1, 1)),
    "codebook-first": b"two\none" + SEP + SMALL_TS + SEP + SMALL_CB,
    "sizes-differ": b"one\ntwo" + SEP + SMALL_TS + SEP + BINARY_CB,
}


def write(target, seeds):
    folder = os.path.join(CORPUS, target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    for target, seeds in (("codebook", CODEBOOK), ("partitioning", PARTITIONING),
                          ("headertext", HEADERTEXT), ("filetype", FILETYPE), ("cmdline", CMDLINE),
                          ("bitstream", BITSTREAM), ("vqstat", VQSTAT)):
        write(target, seeds)
