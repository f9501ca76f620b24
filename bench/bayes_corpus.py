#!/usr/bin/env python3
"""Writes a synthetic corpus of wanted mail and spam for the Bayes benchmark.

Usage: bayes_corpus.py FOLDER COUNT

Writes COUNT messages (half wanted, half spam, alternating: ham-NNNN.eml and spam-NNNN.eml) with a
fixed seed, so every run reads the same files. Sizes spread from 3 to 30 KB around a median of
about 10 KB. Both kinds draw on a common vocabulary and on one of their own; every other message
has an HTML alternative beside its plain text.
"""

import os
import random
import sys

SYLLABLES = ["ma", "il", "ser", "ver", "que", "ue", "ga", "te", "way", "spa", "m", "re", "lay",
             "in", "vo", "ice", "pay", "ment", "ac", "count", "se", "cu", "ri", "ty", "up", "date",
             "of", "fer", "lim", "it", "ed", "ti", "me", "on", "ly", "di", "rect", "ory", "ha",
             "sh"]


def vocabulary(rng, count):
    words = set()
    while len(words) < count:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.randrange(2, 5))))
    return sorted(words)


def text(rng, own, common, size):
    out = []
    length = 0
    while length < size:
        line = []
        for _ in range(rng.randrange(6, 14)):
            word = rng.choice(own) if rng.random() < 0.4 else rng.choice(common)
            if rng.random() < 0.08:
                word = word.capitalize()
            line.append(word)
        sentence = " ".join(line) + rng.choice([".", ",", "!", "?", ""])
        out.append(sentence)
        length += len(sentence) + 1
    return "\n".join(out)


def html(body):
    paragraphs = body.split("\n")
    return "<html><body>\n" + "\n".join(
        f'<p style="font-size:12px">{p} <a href="http://example.com/{i}">more</a></p>'
        for i, p in enumerate(paragraphs)) + "\n</body></html>"


def message(rng, kind, own, common, index):
    size = int(min(30000, max(3000, rng.lognormvariate(9.2, 0.5))))
    subject = " ".join(rng.choice(own) for _ in range(3)) + f" {index}"
    head = (f"From: sender{index}@example.com\r\nTo: user@example.org\r\n"
            f"Subject: {subject}\r\nDate: Sun, 13 Dec 2026 03:00:00 +0000\r\n"
            f"Message-ID: <{kind}{index}@example.com>\r\nMIME-Version: 1.0\r\n")
    if index % 2 == 0:
        body = text(rng, own, common, size)
        return head + "Content-Type: text/plain; charset=us-ascii\r\n\r\n" + \
            body.replace("\n", "\r\n") + "\r\n"
    body = text(rng, own, common, size * 2 // 5)
    boundary = f"b{index}"
    return (head + f'Content-Type: multipart/alternative; boundary="{boundary}"\r\n\r\n'
            f"--{boundary}\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
            + body.replace("\n", "\r\n") +
            f"\r\n--{boundary}\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
            + html(body).replace("\n", "\r\n") + f"\r\n--{boundary}--\r\n")


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2])
    rng = random.Random(58)
    common = vocabulary(rng, 3000)
    ham = vocabulary(rng, 2000)
    spam = vocabulary(rng, 2000)
    for i in range(count):
        kind = "ham" if i % 2 == 0 else "spam"
        data = message(rng, kind, ham if kind == "ham" else spam, common, i)
        with open(os.path.join(folder, f"{kind}-{i:04d}.eml"), "w", newline="") as out:
            out.write(data)


if __name__ == "__main__":
    main()
