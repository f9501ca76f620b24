#!/usr/bin/env python3
"""Writes the data-file fixtures of tests/config/data_files_test.cpp into
tests/fixtures/config/data_files, from the record layouts written out here independently of the
C++ classes.

For each file: NAME.in holds a live record 1 whose reserved area holds text and a deleted record
2; NAME.ref holds what the test's edit must leave: record 1 with its new fields and a blank
reserved area, record 2 reused as a fresh record with the new entry. DATACONF-new.ref is an empty
DATACONF.DAT after it was opened and closed, DATACONF-started.ref the same after a server start-up
wrote its version text."""
import os

# name: (record length, "|" columns, reserved area first and last column)
LAYOUTS = {
    "DataBloc": (256, [0, 2, 6, 135, 139, 253], (140, 252)),
    "DataAlia": (384, [0, 2, 131, 260, 262, 381], (263, 380)),
    "DataUser": (256, [0, 2, 131, 162, 251, 253], (163, 250)),
    "DataDumm": (64, [0, 2, 61], (3, 60)),
    "DATACONF": (256, [0, 2, 4, 55, 66, 77, 88, 99, 110, 121, 123, 253], (124, 252)),
}
VERSION = "Brask v3.49"

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "fixtures", "config", "data_files")
os.makedirs(out, exist_ok=True)


def blank(name):
    length, separators, _ = LAYOUTS[name]
    record = bytearray(b" " * length)
    for column in separators:
        record[column] = ord("|")
    record[length - 2:] = b"\r\n"
    return record


def text(record, offset, width, value):
    data = value.encode("latin-1")[:width]
    record[offset:offset + width] = data + b" " * (width - len(data))


def number(record, offset, width, value):
    data = str(value)[-width:].encode()
    record[offset:offset + width] = b" " * (width - len(data)) + data


def reserved_text(record, name):
    first, last = LAYOUTS[name][2]
    record[first:last + 1] = (b"RESERVED-TEXT-" * 20)[:last - first + 1]


def deleted(record):
    record[1] = ord("*")


inputs, refs = {}, {}

n = "DataBloc"  # type 3-5, value 7-134, group 136-138
r1 = blank(n); number(r1, 3, 3, 2); text(r1, 7, 128, "old@spam.example"); number(r1, 136, 3, 0)
reserved_text(r1, n)
r2 = blank(n); deleted(r2); number(r2, 3, 3, 3); text(r2, 7, 128, "deleted.example")
number(r2, 136, 3, 0); reserved_text(r2, n)
inputs[n] = r1 + r2
e1 = blank(n); number(e1, 3, 3, 1); text(e1, 7, 128, "mx.spam.example"); number(e1, 136, 3, 0)
e2 = blank(n); number(e2, 3, 3, 0); text(e2, 7, 128, "192.0.2.0/24"); number(e2, 136, 3, 0)
refs[n] = e1 + e2

n = "DataAlia"  # source 3-130, target 132-259, keep mark 261
r1 = blank(n); text(r1, 3, 128, "old@x.org"); text(r1, 132, 128, "older@x.org"); reserved_text(r1, n)
r2 = blank(n); deleted(r2); text(r2, 3, 128, "gone@x.org"); text(r2, 132, 128, "away@x.org")
r2[261] = ord("*"); reserved_text(r2, n)
inputs[n] = r1 + r2
e1 = blank(n); text(e1, 3, 128, "a@x.org"); text(e1, 132, 128, "b@x.org"); e1[261] = ord("*")
e2 = blank(n); text(e2, 3, 128, "c@x.org"); text(e2, 132, 128, "d@x.org")
refs[n] = e1 + e2

n = "DataUser"  # address 3-130, name 132-161
r1 = blank(n); text(r1, 3, 128, "old@x.org"); text(r1, 132, 30, "Old Name"); reserved_text(r1, n)
r2 = blank(n); deleted(r2); text(r2, 3, 128, "gone@x.org"); text(r2, 132, 30, "Gone")
reserved_text(r2, n)
inputs[n] = r1 + r2
e1 = blank(n); text(e1, 3, 128, "u@x.org"); text(e1, 132, 30, "Ursula")
e2 = blank(n); text(e2, 3, 128, "v@x.org"); text(e2, 132, 30, "A name longer than thirty characters")
refs[n] = e1 + e2

n = "DataDumm"  # all reserved
r1 = blank(n); reserved_text(r1, n)
r2 = blank(n); deleted(r2); reserved_text(r2, n)
inputs[n] = r1 + r2
refs[n] = blank(n) + blank(n)

n = "DATACONF"  # column 3 and the fields between 55 and 123 belong to others; version 5-54
r1 = blank(n); r1[3] = ord("X"); text(r1, 5, 50, "Brask v3.48")
for i, (first, last) in enumerate([(56, 65), (67, 76), (78, 87), (89, 98), (100, 109), (111, 120)]):
    text(r1, first, last - first + 1, "field-%d" % i)
r1[122] = ord("Y"); reserved_text(r1, n)
r2 = blank(n); deleted(r2); text(r2, 5, 50, "Brask v1.00"); reserved_text(r2, n)
inputs[n] = r1 + r2
e1 = bytearray(r1); text(e1, 5, 50, VERSION); e1[124:253] = b" " * 129
refs[n] = e1 + blank(n)

for name in LAYOUTS:
    with open(os.path.join(out, name + ".in"), "wb") as f:
        f.write(inputs[name])
    with open(os.path.join(out, name + ".ref"), "wb") as f:
        f.write(refs[name])
started = blank("DATACONF"); text(started, 5, 50, VERSION)
for name, data in (("DATACONF-new.ref", blank("DATACONF")), ("DATACONF-started.ref", started)):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
