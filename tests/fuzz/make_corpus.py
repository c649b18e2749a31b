#!/usr/bin/env python3
"""Writes the picture readers' fuzzing corpus: tiny 24-bit BMPs and key-run pictures, good and
damaged.

Run it from anywhere; it rewrites tests/fuzz/corpus/. The files are committed, so this is only
needed when a case is added.
"""
import pathlib
import struct

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"


def bmp(width, height, *, top_down=False, magic=b"BM", info_size=40, planes=1, depth=24,
        compression=0, colors_used=0, offset=54, size_image=None, file_size=None, cut=0,
        extra=b""):
    rows = abs(height)
    row_bytes = (width * 3 + 3) // 4 * 4 if width > 0 else 0
    pixels = bytearray()
    for y in range(min(rows, 64)):
        row = bytearray()
        for x in range(max(min(width, 64), 0)):
            row += bytes(((x * 37) & 0xFF, (y * 91) & 0xFF, (x ^ y) & 0xFF))
        pixels += row + b"\0" * (row_bytes - len(row))
    gap = b"\0" * max(offset - 54, 0)
    body = gap + bytes(pixels) + extra
    if size_image is None:
        size_image = len(pixels)
    stored_height = -height if top_down else height
    header = magic + struct.pack("<IHHI", 0, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", info_size, width, stored_height, planes, depth,
                       compression, size_image, 2835, 2835, colors_used, 0)
    data = bytearray(header + info + body)
    struct.pack_into("<I", data, 2, len(data) if file_size is None else file_size)
    return bytes(data[:len(data) - cut] if cut else data)


CASES = {
    # Pictures the reader takes.
    "good-1x1": bmp(1, 1),
    "good-3x2-bottom-up": bmp(3, 2),
    "good-3x2-top-down": bmp(3, 2, top_down=True),
    "good-2x2-row-padding": bmp(2, 2),
    "good-1x3-gap-before-pixels": bmp(1, 3, offset=58),
    "good-4x1-no-sizes": bmp(4, 1, size_image=0, file_size=0),
    # Damage it must refuse.
    "bad-short-headers": bmp(1, 1)[:40],
    "bad-magic": bmp(1, 1, magic=b"MB"),
    "bad-core-header": bmp(1, 1, info_size=12),
    "bad-planes": bmp(1, 1, planes=2),
    "bad-depth-32": bmp(1, 1, depth=32),
    "bad-rle8": bmp(2, 2, compression=1),
    "bad-colour-table": bmp(1, 1, colors_used=2),
    "bad-zero-width": bmp(0, 1),
    "bad-negative-width": bmp(-3, 2),
    "bad-height-int32-min": bmp(1, -0x80000000)[:58],
    "bad-past-max-side": bmp(16385, 1)[:58],
    "bad-truncated-rows": bmp(3, 2, cut=5),
    "bad-offset-past-end": bmp(1, 1, offset=0x1000)[:58],
    "bad-offset-in-headers": bmp(1, 1, offset=20),
    "bad-size-image-mismatch": bmp(3, 2, size_image=7),
    "bad-declared-file-size-small": bmp(3, 2, file_size=60),
}


def key_runs(width, height, rows, *, magic=b"KRUN", key=b"\xff\x00\xff\x00", cut=0, extra=b""):
    """rows: per row a list of (key pixels, [(b, g, r), ...]) runs."""
    data = bytearray(magic + struct.pack("<HH", width, height) + key + struct.pack("<ii", 2834, 2834))
    for row in rows:
        for skipped, own in row:
            data += bytes((skipped, len(own)))
            for pixel in own:
                data += bytes(pixel)
    data += extra
    return bytes(data[:len(data) - cut] if cut else data)


GOOD_ROWS = [[(1, [(1, 2, 3)]), (1, [])], [(0, [(4, 5, 6), (7, 8, 9)]), (1, [])]]

KEY_RUN_CASES = {
    "good-3x2": key_runs(3, 2, GOOD_ROWS),
    "good-1x1-key": key_runs(1, 1, [[(1, [])]]),
    "good-300x1-split-run": key_runs(300, 1, [[(255, []), (44, [(1, 2, 3)])]]),
    "bad-magic": key_runs(3, 2, GOOD_ROWS, magic=b"KRUX"),
    "bad-key-fourth-byte": key_runs(3, 2, GOOD_ROWS, key=b"\xff\x00\xff\x01"),
    "bad-zero-width": key_runs(0, 2, GOOD_ROWS),
    "bad-past-max-side": key_runs(16385, 1, [[(255, [])]]),
    "bad-overrun": key_runs(3, 1, [[(3, [(1, 2, 3)])]]),
    "bad-truncated": key_runs(3, 2, GOOD_ROWS, cut=4),
    "bad-trailing": key_runs(3, 2, GOOD_ROWS, extra=b"\0"),
}


def main():
    CORPUS.mkdir(exist_ok=True)
    for pattern in ("*.bmp", "*.keyruns"):
        for old in CORPUS.glob(pattern):
            old.unlink()
    for name, data in CASES.items():
        (CORPUS / f"{name}.bmp").write_bytes(data)
    for name, data in KEY_RUN_CASES.items():
        (CORPUS / f"{name}.keyruns").write_bytes(data)


if __name__ == "__main__":
    main()
