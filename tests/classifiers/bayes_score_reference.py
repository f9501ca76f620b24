#!/usr/bin/env python3
"""Independent reference of the two Bayes scoring methods, written from the rules alone.

Usage: bayes_score_reference.py SEED COUNT

Prints COUNT random cases (table state, message, method, budget) with the score this reference
gives, one item per line:

  C <nbad> <ngood> <method> <budget> <score>   a case starts
  W <word> <bad> <good>                        a word of the tables (counts above 0 only)
  S <text> / A <text> / B <text>               the subject, a text of the first list, a text of the
                                               second list (texts hold no newline)
  E                                            the case ends

Words are keyed by their lower-cased text here; the program under test keys them by digest,
which tells the same words apart.
"""

import random
import sys

PRIOR_NUMERATOR = 0.00041500001680105925
PRIOR_DENOMINATOR = 0.0010000000474974513
NEUTRAL_BAND = 0.10000000149011612
SLOTS = 15


def is_word_char(ch):
    return ch.isascii() and ch.isalnum() or ord(ch) >= 128


class Message:
    """The reading of one message: the character counter shared by all its texts."""

    def __init__(self, budget):
        self.counter = 0
        self.budget = budget

    def tokens(self, text):
        """Tokens of a lower-cased text up to the budget (texts hold no '.', '/' or '<')."""
        found = []
        word = ""
        for ch in text.lower():
            self.counter += 1
            if self.counter > self.budget:
                return found  # the token under way is dropped
            if is_word_char(ch):
                word += ch
                continue
            keep(found, word)
            word = ""
        keep(found, word)
        return found

    def texts(self, subject, first, second):
        yield subject
        for text_list in (first, second):
            for text in text_list:
                if self.counter > self.budget:
                    break
                yield text


def keep(found, word):
    if 3 <= len(word) <= 69 and not word.isdigit():
        found.append(word)


def counters(nbad, ngood):
    return float(nbad or 1), float(ngood or 1)


def graham(tables, nbad, ngood, subject, first, second, budget):
    keys = [None] * SLOTS
    probs = [0.5] * SLOTS
    message = Message(budget)
    for text in message.texts(subject, first, second):
        bad_n, good_n = counters(nbad, ngood)
        share = bad_n / (bad_n + good_n)
        for word in message.tokens(text):
            if word in keys:
                continue
            bad, good = tables.get(word, (0, 0))
            p = share
            if 2 * good + bad >= 5:
                b = min(1.0, bad / bad_n)
                g = min(1.0, 2.0 * good / good_n)
                p = b * share / (b * share + g * (1.0 - share))
                p = min(max(p, 0.01), 0.99)
            interest = abs(p - 0.5)
            chosen = None
            for i in range(SLOTS):
                held = abs(probs[i] - 0.5)
                if held < interest and (chosen is None or held < abs(probs[chosen] - 0.5)):
                    chosen = i
            if chosen is not None:
                keys[chosen] = word
                probs[chosen] = p
    spam = 1.0
    ham = 1.0
    for p in probs:
        if p == 0.0:
            break
        spam *= p
        ham *= 1.0 - p
    return cut(spam / (ham + spam))


class Product:
    def __init__(self):
        self.mantissa = 1.0
        self.exponent = 0

    def multiply(self, factor):
        self.mantissa *= factor
        if self.mantissa < 1e-200:
            self.mantissa *= 1e200
            self.exponent -= 200


def robinson(tables, nbad, ngood, subject, first, second, budget):
    ham_product = Product()
    spam_product = Product()
    n = 0
    message = Message(budget)
    for text in message.texts(subject, first, second):
        bad_n, good_n = counters(nbad, ngood)
        ratio = bad_n / good_n
        for word in message.tokens(text):
            bad, good = tables.get(word, (0, 0))
            bad = float(bad)
            good = float(good)
            f = (bad + PRIOR_NUMERATOR) / (ratio * good + bad + PRIOR_DENOMINATOR)
            if abs(f - 0.5) < NEUTRAL_BAND:
                continue
            ham_product.multiply(1.0 - f)
            spam_product.multiply(f)
            n += 1
    if n == 0:
        return 41
    n = float(n)
    s = 1.0 - 10.0 ** (ham_product.exponent / n) * ham_product.mantissa ** (1.0 / n)
    h = 1.0 - 10.0 ** (spam_product.exponent / n) * spam_product.mantissa ** (1.0 / n)
    return cut(((s - h) / (s + h) + 1.0) * 0.5)


def cut(share):
    value = share * 100.0
    if not value < 100.0:
        return 100
    return int(value) if value > 0.0 else 0


def score(tables, nbad, ngood, method, subject, first, second, budget):
    rate = graham if method == 0 else robinson
    return rate(tables, nbad, ngood, subject, first, second, budget)


LETTERS = "abcdefghijklmnopqrstuvwxyz"
SEPARATORS = [" ", " ", " ", "  ", ", ", "; ", "\t", "! ", "-", ": "]


def random_word(rng):
    length = rng.choice([3, 4, 5, 6, 7, 8, 10, 12])
    word = "".join(rng.choice(LETTERS) for _ in range(length))
    if rng.random() < 0.1:
        word += str(rng.randrange(100))
    return word


def random_count(rng):
    kind = rng.random()
    if kind < 0.3:
        return 0
    if kind < 0.55:
        return rng.randrange(1, 5)  # rare words
    if kind < 0.85:
        return rng.randrange(5, 200)
    return rng.randrange(200, 100000)


def random_counter(rng):
    kind = rng.random()
    if kind < 0.02:
        return 0
    if kind < 0.1:
        return 1
    if kind < 0.7:
        return rng.randrange(2, 5000)
    return rng.randrange(5000, 2000000)


def random_text(rng, vocabulary, length):
    parts = []
    for _ in range(length):
        kind = rng.random()
        if kind < 0.75:
            word = rng.choice(vocabulary)
        elif kind < 0.85:
            word = random_word(rng)  # unknown to the tables
        elif kind < 0.9:
            word = rng.choice(["ab", "x", "1234", "99999", "a" * 75])  # dropped
        else:
            word = rng.choice(vocabulary) * 2
        if rng.random() < 0.2:
            word = word.upper() if rng.random() < 0.5 else word.capitalize()
        parts.append(word)
        parts.append(rng.choice(SEPARATORS))
    if parts and rng.random() < 0.5:
        parts.pop()  # a text that ends inside a word
    return "".join(parts)


def random_case(rng):
    vocabulary = sorted({random_word(rng) for _ in range(rng.randrange(1, 60))})
    tables = {}
    for word in vocabulary:
        bad, good = random_count(rng), random_count(rng)
        if rng.random() < 0.1:
            bad = good  # equal counts
        if bad or good:
            tables[word] = (bad, good)
    nbad = random_counter(rng)
    ngood = nbad if rng.random() < 0.1 else random_counter(rng)
    method = rng.choice([0, 1, 1, 2])
    budget = rng.choice([10240, 10240, rng.randrange(0, 300), rng.randrange(0, 3000)])
    longest = rng.choice([5, 30, 120, 400])
    subject = random_text(rng, vocabulary, rng.randrange(0, 12))
    first = [random_text(rng, vocabulary, rng.randrange(0, longest))
             for _ in range(rng.randrange(0, 4))]
    second = [random_text(rng, vocabulary, rng.randrange(0, longest))
              for _ in range(rng.randrange(0, 3))]
    return tables, nbad, ngood, method, budget, subject, first, second


def main():
    seed = int(sys.argv[1])
    count = int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        tables, nbad, ngood, method, budget, subject, first, second = random_case(rng)
        expected = score(tables, nbad, ngood, method, subject, first, second, budget)
        out.append(f"C {nbad} {ngood} {method} {budget} {expected}")
        for word, (bad, good) in tables.items():
            out.append(f"W {word} {bad} {good}")
        out.append("S " + subject)
        out.extend("A " + text for text in first)
        out.extend("B " + text for text in second)
        out.append("E")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
