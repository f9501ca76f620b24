#!/usr/bin/env python3
"""Prints the fields of every record of a shared data file, read with struct at the record
offsets the server reads: one line per record, fields separated by '|', text fields with their
trailing blanks removed and shown in brackets, so a test can compare what the panel wrote.

Usage: record_fields.py alias|block|user|conf FILE
  alias (384-byte records): mark, forwarded address (3, 128), target (132, 128), flag (261, 1)
  block (256-byte records): mark, kind (3, 3), value (7, 128), second number (136, 3)
  user  (256-byte records): mark, address (3, 128), name (132, 30)
  conf  (256-byte records): mark, byte 3, version (5, 50), six 10-byte fields (56, 67, 78, 89,
        100, 111), byte 122, reserved area (124, 129)
Every record must start with '|', the mark, '|' and end with CR LF.
"""
import struct
import sys

LAYOUTS = {
    "alias": (384, "<x c x 128s x 128s x c"),
    "block": (256, "<x c x 3s x 128s x 3s"),
    "user": (256, "<x c x 128s x 30s"),
    "conf": (256, "<x c x c x 50s x 10s x 10s x 10s x 10s x 10s x 10s x c x 129s"),
}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    length, layout = LAYOUTS[kind]
    layout = layout.replace(" ", "")
    data = open(path, "rb").read()
    if len(data) % length != 0:
        sys.exit("partial record in %s" % path)
    for start in range(0, len(data), length):
        record = data[start:start + length]
        if record[0:1] != b"|" or record[2:3] != b"|" or record[-2:] != b"\r\n":
            sys.exit("bad frame at byte %d" % start)
        fields = struct.unpack_from(layout, record)
        shown = []
        for field in fields:
            text = field.decode("cp1252")
            shown.append("[" + text.rstrip(" ") + "]" if len(field) > 1 else text)
        print("|".join(shown))


if __name__ == "__main__":
    main()
