#!/usr/bin/env python3
"""Writes the line-reading fixtures of the disk file tests into tests/fixtures/foundation/disk_file.

Each file is described next to its bytes; tests/foundation/disk_file_test.cpp lists the lines
that the readers must return for each."""
import os

READ_AHEAD = 16384  # bytes the line reader reads at a time
WIDE_CHUNK = 512    # bytes the wide line reader reads at a time

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "fixtures", "foundation", "disk_file")
os.makedirs(out, exist_ok=True)

fixtures = {
    # The CR of the first line end is the last byte of the first read, its LF the first of the next.
    "crlf_split_at_read_ahead.txt": b"a" * (READ_AHEAD - 1) + b"\r\n" + b"second\r\nthird",
    # The LF of the first line end is the last byte of the first read.
    "lf_at_read_ahead_end.txt": b"b" * (READ_AHEAD - 2) + b"\r\n" + b"next\n",
    # a CR LF b, no final line end.
    "no_final_newline.txt": b"a\r\nb",
    # LF alone, an empty line, a lone CR inside a line, a CR at the very end.
    "mixed_line_ends.txt": b"one\ntwo\r\n\r\nthree\rfour\r\nlast\r",
    # The three byte-order marks: UTF-8, UTF-16 little-endian and big-endian (not a known mark).
    "bom_utf8.txt": b"\xef\xbb\xbf" + "Grüße\r\nzwei\r\n".encode("utf-8"),
    "bom_utf16le.txt": b"\xff\xfe" + "Grüße\r\nzwei\r\n\x1a".encode("utf-16-le"),
    "bom_utf16be.txt": b"\xfe\xff" + "Hi\r\n".encode("utf-16-be"),
    # UTF-16 without a mark whose CR LF straddles the 512-byte read of the wide reader.
    "utf16_crlf_split.txt": ("x" * (WIDE_CHUNK // 2 - 1) + "\r\nend").encode("utf-16-le"),
}

for name, data in fixtures.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
