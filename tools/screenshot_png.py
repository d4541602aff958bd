#!/usr/bin/env python3
"""Converts a screenshot to PNG with the standard library alone: an X window
dump as `xwd` writes it (TrueColor, 24 or 32 bits a pixel) or an uncompressed
24- or 32-bit BMP as the tests write them.

    screenshot_png.py INPUT.xwd|INPUT.bmp OUTPUT.png
"""
import struct
import sys
import zlib


def from_xwd(data):
    """Rows of RGB bytes from an XWD file (format version 7, ZPixmap)."""
    fields = struct.unpack(">25I", data[:100])
    header_size, version, pixmap_format = fields[0], fields[1], fields[2]
    width, height = fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    colour_count = fields[19]
    if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
        raise ValueError("only 24- and 32-bit ZPixmap dumps are read")
    start = header_size + 12 * colour_count
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    step = bits_per_pixel // 8
    order = "little" if byte_order == 0 else "big"
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * step]
        row = bytearray(3 * width)
        if step == 4 and order == "little" and masks == (0xFF0000, 0xFF00, 0xFF):
            row[0::3], row[1::3], row[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(bytes(row))
            continue
        for x in range(width):
            pixel = int.from_bytes(line[x * step:x * step + step], order)
            for c in range(3):
                row[3 * x + c] = (pixel & masks[c]) >> shifts[c]
        rows.append(bytes(row))
    return width, height, rows


def from_bmp(data):
    """Rows of RGB bytes from an uncompressed 24- or 32-bit BMP."""
    if data[:2] != b"BM":
        raise ValueError("not a BMP file")
    pixels_at = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
    if bits not in (24, 32) or compression not in (0, 3):
        raise ValueError("only uncompressed 24- and 32-bit BMPs are read")
    step = bits // 8
    stride = (width * step + 3) & ~3
    bottom_up = height > 0
    height = abs(height)
    rows = []
    for y in range(height):
        source = height - 1 - y if bottom_up else y
        line = data[pixels_at + source * stride:pixels_at + source * stride + width * step]
        row = bytearray(3 * width)
        row[0::3], row[1::3], row[2::3] = line[2::step], line[1::step], line[0::step]
        rows.append(bytes(row))
    return width, height, rows


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as source:
        data = source.read()
    width, height, rows = from_bmp(data) if data[:2] == b"BM" else from_xwd(data)
    with open(sys.argv[2], "wb") as out:
        out.write(png(width, height, rows))


if __name__ == "__main__":
    main()
