#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Run from anywhere: /usr/bin/python3 tests/fuzz/makeseeds.py. The seeds are small
valid (and a few nearly valid) inputs of each target's layout, so that the
fuzzers start from every format path: both header layouts, every width, names,
CR LF line ends, octal and hexadecimal header integers, partitionings with and
without names and generation-method lines, and the tool's main option sets; for
the companion tools' readers, every text-table layout and gzip path, .npy of
each element kind, order and version, each ANN format, each Netpbm kind, PNGs
of every colour type (one interlaced) and labels as scikit-learn and numpy
write them; for the Python module's arguments, arrays of each kind, width and
stride layout.
"""
import gzip
import os
import shutil
import struct
import zlib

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


# ---- The companion tools' readers

def gz(data):
    return gzip.compress(data, mtime=0)


TABLE = {
    # byte 0: format (0 csv, 1 tsv, 2 txt), header rule << 2, gzip << 4, scale 0.5 << 6;
    # byte 1: frequency column (1 to 3) | name column << 2
    "csv": b"\x00\x00" + b"1,2,3\n4,5,6\n",
    "csv-freq-name": b"\x00\x00" + b"e1,e2,freq,name\n10,300,3,a\n0,1,2,\n",
    "tsv": b"\x01\x00" + b"1\t2\n3\t4\n",
    "txt-comments-crlf": b"\x02\x00" + b"# a comment\n 1  2 \r\n\n3\t4\r\n",
    "quoted-names": b"\x00\x00" + b'e1,name\n1,"a ""b"", c"\n2,plain\n',
    "reals-scaled": b"\x40\x00" + b"0.5,1.5\n-2e1,3\n",
    "columns-by-number": b"\x08\x0b" + b"1,2,5,x\n3,4,6,y\n",
    "header-forced": b"\x04\x00" + b"7,8\n1,2\n",
    "gzip-made-here": b"\x10\x00" + b"1,2\n3,4\n" * 8,
    "gzip-two-members": b"\x20\x00" + gz(b"1,2\n") + gz(b"3,4\n"),
    "ragged": b"\x00\x00" + b"1,2\n3\n",
    "not-finite": b"\x00\x00" + b"1,inf\n",
    "negative-wide": b"\x00\x00" + b"-2147483648,2147483647\n",
}


def npy(descr, shape, data, fortran=False, major=1):
    order = "True" if fortran else "False"
    dims = ", ".join(str(d) for d in shape) + ("," if len(shape) == 1 else "")
    header = ("{'descr': '%s', 'fortran_order': %s, 'shape': (%s), }" % (descr, order, dims)).encode()
    prefix = 8 + (2 if major == 1 else 4)
    total = (prefix + len(header) + 1 + 63) // 64 * 64
    header += b" " * (total - prefix - len(header) - 1) + b"\n"
    size = struct.pack("<H", len(header)) if major == 1 else struct.pack("<I", len(header))
    return b"\x93NUMPY" + bytes([major, 0]) + size + header + data


NPY = {
    "int32": npy("<i4", (3, 2), struct.pack("<6i", 1, -2, 3, 4, 2147483647, -2147483648)),
    "uint8-blocks": npy("|u1", (2, 2, 2), bytes(range(8))),
    "float64-big-endian": npy(">f8", (2, 2), struct.pack(">4d", 1, 2, -3, 4e6)),
    "int16-fortran": npy("<i2", (2, 3), struct.pack("<6h", 1, 2, 3, 4, 5, 6), fortran=True),
    "uint16-fortran-blocks": npy("<u2", (2, 2, 3), struct.pack("<12H", *range(12)), fortran=True),
    "int64-version2": npy("<i8", (1, 2), struct.pack("<2q", -5, 7), major=2),
    "uint64-version3": npy("<u8", (2, 1), struct.pack("<2Q", 0, 2147483647), major=3),
    "float32": npy("<f4", (1, 3), struct.pack("<3f", 0.0, -1.0, 16777216.0)),
    "real-values": npy("<f4", (1, 2), struct.pack("<2f", 0.5, 1.0)),
    "one-dimension": npy("<i4", (3,), struct.pack("<3i", 1, 2, 3)),
}

ANN = {
    # byte 0: 0 fvecs, 1 ivecs, 2 bvecs, 3 fbin, 4 u8bin, 5 i8bin
    "fvecs": b"\x00" + b"".join(struct.pack("<i3f", 3, *v) for v in ((1, 2, 3), (-4, 5, 0))),
    "ivecs": b"\x01" + b"".join(struct.pack("<i2i", 2, *v) for v in ((1, -2), (2147483647, 0))),
    "bvecs": b"\x02" + b"".join(struct.pack("<i4B", 4, *v) for v in ((0, 1, 2, 255), (9, 8, 7, 6))),
    "fbin": b"\x03" + struct.pack("<II", 2, 3) + struct.pack("<6f", 1, 2, 3, 4, 5, 6),
    "u8bin": b"\x04" + struct.pack("<II", 3, 2) + bytes([0, 255, 1, 2, 3, 4]),
    "i8bin": b"\x05" + struct.pack("<II", 2, 2) + bytes([0x80, 0x7F, 0xFF, 1]),
    "fvecs-ragged": b"\x00" + struct.pack("<i2f", 2, 1, 2) + struct.pack("<i3f", 3, 1, 2, 3),
    "fbin-short": b"\x03" + struct.pack("<II", 4, 4) + struct.pack("<2f", 1, 2),
}

PNM = {
    "p2": b"P2\n# grey, text\n3 2\n255\n0 1 2\n253 254 255\n",
    "p5": b"P5 2 2 255\n" + bytes([0, 64, 128, 255]),
    "p3": b"P3\n2 1\n15\n0 1 2 13 14 15\n",
    "p6": b"P6\n1 2\n255\n" + bytes([1, 2, 3, 4, 5, 6]),
    "p5-16-bit": b"P5\n2 1\n1000\n" + struct.pack(">2H", 0, 1000),
    "p6-short": b"P6 4 4 255\n" + bytes(10),
    "above-maxval": b"P2 1 1 7 8\n",
}


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, depth, colour, rows, palette=None, interlaced=False):
    """rows: the raw bytes of each row (without filter byte) of the whole image; interlaced
    images are written in the seven Adam7 passes of pixels of whole bytes (depth 8)."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 1 if interlaced else 0)
    if interlaced:
        size = len(rows[0]) // width
        raw = b""
        for x0, y0, dx, dy in ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                               (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)):
            for y in range(y0, height, dy):
                line = b"".join(rows[y][x * size:(x + 1) * size] for x in range(x0, width, dx))
                if line:
                    raw += b"\x00" + line
    else:
        raw = b"".join(b"\x00" + row for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr)
    if palette is not None:
        out += png_chunk(b"PLTE", palette)
    return out + png_chunk(b"IDAT", zlib.compress(raw)) + png_chunk(b"IEND", b"")


PNG = {
    "grey-8": png(3, 2, 8, 0, [bytes([0, 1, 2]), bytes([253, 254, 255])]),
    "rgb-8": png(2, 1, 8, 2, [bytes([1, 2, 3, 4, 5, 6])]),
    "grey-1": png(8, 1, 1, 0, [bytes([0b10110001])]),
    "palette-2": png(4, 1, 2, 3, [bytes([0b00011011])], palette=bytes(range(12))),
    "rgba-16": png(1, 1, 16, 6, [struct.pack(">4H", 1, 2, 3, 65535)]),
    "grey-alpha-8": png(2, 1, 8, 4, [bytes([9, 255, 10, 0])]),
    "interlaced-grey": png(5, 5, 8, 0, [bytes(range(5 * y, 5 * y + 5)) for y in range(5)],
                           interlaced=True),
    "grey-16": png(2, 1, 16, 0, [struct.pack(">2H", 0, 1000)]),
}

LABELS = {
    # byte 0: bit 0 --one-based, bit 1 gzip (made by the target)
    "zero-based": b"\x00" + b"0\n2\n1\n",
    "one-based": b"\x01" + b"1\n3\n2\n",
    "savetxt": b"\x00" + b"3.000000000000000000e+00\n1.000000000000000000e+00\n",
    "gzip": b"\x02" + b"0\n1\n1\n0\n",
    "blanks-crlf": b"\x00" + b" 4 \r\n\t0\r\n",
    "negative": b"\x00" + b"1\n-1\n",
    "zero-one-based": b"\x01" + b"0\n",
}

def pyargs(vectors, fields=b"\x00", labels=b"\x00\x04\x00\x01", fill=b""):
    """Description bytes: the vectors' shape, type and layout, the fields (with
    the frequencies' type and layout, MaxValue, BytesPerElement), the labels'
    shape, type, layout and count; padded to 16, then the arrays' bytes."""
    head = vectors + fields + labels
    return head + b"\x00" * (16 - len(head)) + fill


PYARGS = {
    # 3 int32 vectors of 2 in C order; int32 labels 0 1 0 into 2 partitions
    "int32-rows": pyargs(b"\x16\x04\x00", labels=b"\x00\x04\x00\x02",
                         fill=struct.pack("<6i", 1, -2, 3, 4, 5, 6) + struct.pack("<3i", 0, 1, 0)),
    # 2 uint8 blocks of 2x2 with int16 frequencies; uint8 labels
    "uint8-blocks-freqs": pyargs(b"\x55\x01\x00", b"\x01\x02\x00", b"\x00\x01\x00\x01",
                                 bytes(range(8)) + struct.pack("<2h", 3, -1) + b"\x00\x00"),
    # 4 int16 vectors of 3, rows reversed and each row one broadcast element,
    # MaxValue and BytesPerElement given; many partitions, reversed int8 labels
    "reversed-broadcast": pyargs(b"\x28\x02\x09", b"\x0c\x64\x01", b"\x04\x00\x01\x00",
                                 struct.pack("<4h", 7, -7, 300, 0) + b"\x01\x02\x03\x00"),
    # a uint64 element beyond 32 bits: refused
    "uint64-too-large": pyargs(b"\x02\x07\x00", fill=b"\xff" * 8),
    # padded int64 rows; too few labels
    "padded-int64": pyargs(b"\x14\x06\x0f", labels=b"\x03\x06\x00\x02",
                           fill=struct.pack("<8q", 1, 0, 2, 0, 3, 0, 4, 0)),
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
                          ("bitstream", BITSTREAM), ("vqstat", VQSTAT), ("table", TABLE),
                          ("npy", NPY), ("ann", ANN), ("pnm", PNM), ("png", PNG),
                          ("labels", LABELS), ("pyargs", PYARGS)):
        write(target, seeds)
