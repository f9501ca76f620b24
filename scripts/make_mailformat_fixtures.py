#!/usr/bin/env python3
"""Writes the transfer-decoder and encoded-word fixtures into tests/fixtures/mailformat.

Every encoded fixture is the body of one part followed by its delimiter line and one line of the
next part, so a test can check both the decoded bytes and that the next part is found:

    <encoded lines>\r\n--frontier\r\nnext part\r\n

The reference encoders are Python's base64, quopri and zlib modules and the uuencode program of
sharutils. The Deflate-8bit text is made here with the escape map of that encoding: every byte b
is sent as (b + 42) mod 256, except that NUL, TAB, LF, CR, 0x1A, space, "." and "=" are sent as
"=" followed by (b + 42 + 64) mod 256.

encoded_words.tsv lists header texts with their decoding by Python's email.header (label, input,
want; "\\t" stands for a tab in the input). Where this system decodes differently on purpose the
want column holds its own result and KNOWN_DIFFERENCES says why.

Run from anywhere: python3 scripts/make_mailformat_fixtures.py
"""
import base64
import os
import quopri
import random
import subprocess
import zlib
from email.header import decode_header, make_header

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "..", "tests", "fixtures", "mailformat")
os.makedirs(out, exist_ok=True)

TAIL = b"\r\n--frontier\r\nnext part\r\n"
rng = random.Random(20261212)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def lines_at(text, widths):
    """Breaks text into CR LF lines whose lengths cycle through widths."""
    parts = []
    i = 0
    k = 0
    while i < len(text):
        w = widths[k % len(widths)]
        parts.append(text[i:i + w])
        i += w
        k += 1
    return b"\r\n".join(parts)


# A binary payload with every byte value, and a compressible text payload larger than the 64 KB
# inflate window.
binary = bytes(range(256)) + bytes(rng.getrandbits(8) for _ in range(3845))
words = [b"mail", b"gateway", b"relay", b"queue", b"spool", b"header", b"=", b".", b"\t", b"\x00",
         b"\x1a", b"\r\n", b"--frontier", b"\xe4\xf6\xfc"]
text = b" ".join(rng.choice(words) for _ in range(30000))
write("binary.bin", binary)
write("text.bin", text)

# base64 broken at odd lengths (not multiples of 4), and one with text after the padding line.
b64 = base64.b64encode(binary)
write("base64_odd_lines.txt", lines_at(b64, [37, 53, 1, 2, 3, 77, 5]) + TAIL)
short = b"Hello, base64!"
write("base64_after_padding.txt",
      base64.b64encode(short) + b"\r\nthis text follows the padding\r\nQUJD\r\n" + TAIL)

# quoted-printable of a text with "=", soft line breaks, trailing blanks and 8-bit bytes; the
# decoded form ends without a line break because the encoded one does.
qp_source = (b"Gr\xfc\xdfe aus K\xf6ln = 1 + 1\n" + b"a long line " * 12 + b"\n"
             b"tab\tand trailing blank \nlast line")
write("quoted_printable.txt", quopri.encodestring(qp_source).replace(b"\n", b"\r\n") + TAIL)
write("quoted_printable.bin", qp_source.replace(b"\n", b"\r\n"))


def deflate8bit(data, width):
    """Deflate-8bit lines of at most width characters; breaks after an escaping "=" where it can,
    so that an escape is cut by a line end."""
    escaped = {0, 9, 10, 13, 0x1A, 32, ord("."), ord("=")}
    chars = bytearray()
    for b in data:
        c = (b + 42) % 256
        if c in escaped:
            chars += bytes([ord("="), (b + 42 + 64) % 256])
        else:
            chars.append(c)
    lines = []
    i = 0
    while i < len(chars):
        end = min(i + width, len(chars))
        eq = chars.rfind(b"=", i, end)
        if end < len(chars) and eq > i and eq + 1 < len(chars) and chars[eq + 1] != ord("="):
            end = eq + 1  # the escape "=" ends the line, its character starts the next
        lines.append(bytes(chars[i:end]))
        i = end
    assert any(line.endswith(b"=") for line in lines)
    return b"\r\n".join(lines) + b"\r\n"


compressed = zlib.compress(text)
write("deflate_8bit.txt", deflate8bit(compressed, 256) + TAIL)
write("deflate_base64.txt", lines_at(base64.b64encode(compressed), [76]) + TAIL)
# The stream cut after half its bytes: what was inflated so far is kept.
write("deflate_truncated.txt",
      lines_at(base64.b64encode(compressed[:len(compressed) // 2]), [76]) + TAIL)
# 8 MB of zeros in a few kilobytes: passes any small inflate limit.
write("deflate_expanding.txt",
      lines_at(base64.b64encode(zlib.compress(b"\0" * (8 << 20), 9)), [76]) + TAIL)

# uuencode from sharutils, with a text line after "end" that must be skipped.
uu = subprocess.run(["uuencode", "payload.bin"], input=binary, capture_output=True,
                    check=True).stdout
write("uuencoded.txt", uu.replace(b"\n", b"\r\n") + b"after the end line\r\n" + TAIL)

ENCODED_WORDS = [
    ("base64 utf-8", "=?utf-8?B?SMOkbGxvIFfDtnJsZA==?="),
    ("quoted iso-8859-1 with underscores", "=?iso-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?="),
    ("lower-case letters", "=?UTF-8?b?w6k=?= =?utf-8?q?=C3=A8?="),
    ("adjacent words, one space", "=?utf-8?Q?a?= =?utf-8?Q?b?="),
    ("adjacent words, folded (tab)", "=?utf-8?Q?a?=\t=?utf-8?Q?b?="),
    ("adjacent words, two spaces", "=?utf-8?Q?a?=  =?utf-8?Q?b?="),
    ("text around a word", "Re: =?utf-8?B?w6k=?= test"),
    ("koi8-r", "=?koi8-r?B?8NLJ18XU?="),
    ("windows-1252 euro", "=?windows-1252?Q?=80_10?="),
    ("four-byte utf-8", "=?UTF-8?B?8J+YgA==?="),
    ("stray = in quoted text", "=?utf-8?Q?a=ZZb?="),
    ("unterminated word", "=?utf-8?Q?broken"),
    ("unknown charset", "=?x-unknown?Q?caf=E9?="),
    ("base64 without padding", "=?utf-8?B?w6k?="),
    ("word glued to text", "abc=?utf-8?Q?d?="),
    ("charset with a language", "=?utf-8*en?Q?x?="),
]

KNOWN_DIFFERENCES = {
    # RFC 2047 section 6.2 drops all white space between words; here one space of two stays.
    "adjacent words, two spaces": ("a b", "one white-space character is removed"),
    # Python fails on the unknown charset; here the word is read as iso-8859-1.
    "unknown charset": ("caf\u00e9", "an unknown charset is read as iso-8859-1"),
    # Python adds the missing padding; here characters without a whole group stay as they are.
    "base64 without padding": ("w6k", "an incomplete base64 group is taken as text"),
    # Python puts a space between the text and the word; here they are joined.
    "word glued to text": ("abcd", "no space is inserted before a word"),
    # RFC 2231 languages are not read; the name is an unknown charset.
    "charset with a language": ("x", "charset*language is an unknown charset"),
}

rows = ["# label\tinput\twant (UTF-8); made by scripts/make_mailformat_fixtures.py"]
for label, source in ENCODED_WORDS:
    if label in KNOWN_DIFFERENCES:
        want = KNOWN_DIFFERENCES[label][0]
    else:
        want = str(make_header(decode_header(source)))
    rows.append("%s\t%s\t%s" % (label, source.replace("\t", "\\t"), want))
write("encoded_words.tsv", ("\n".join(rows) + "\n").encode("utf-8"))
