#!/usr/bin/env python3
"""Whole-gateway load run: braskgate against a plain relay and a relay with a spam filter.

Usage (as root, from anywhere; everything runs on loopback in a fresh folder under /tmp):
  bench/gateway_load.py [--build build/release] [--messages 2000] [--passes 3] [--sessions 20]
                        [--memory-sessions 100] [--systems sink,postfix,rspamd,inbound,
                        inbound-bayes,inbound-clamd,postfix-clamav,outbound]
                        [--workloads 2k,100k,5m,s1,s100] [--settle 10] [--kill-run]
                        [--perf SECONDS] [--sub-queues 4] [--setting KEY=VALUE ...] [--console]

Writes a deterministic corpus (a fixed seed; median about 10 KB; 2-5 Received lines; plain,
multipart/alternative and multipart/mixed with zip, png and pdf attachments; utf-8, iso-8859-1,
windows-1252 and us-ascii bodies in quoted-printable, base64, 8bit and 7bit; RFC 2047 words in
From, To and Subject; about half spam-like), then for each system sends the whole corpus PASSES
times over SESSIONS concurrent SMTP sessions (one message per connection, from 127.0.0.1) and
waits until the system's sink (bench/load_sink_tool.cpp, a thread per connection, counting and
discarding; the kill run's sink is smtp-sink, which dumps every message) has taken every message
answered 250. A last pass with
MEMORY_SESSIONS sessions measures the peak memory. The systems:
  sink           the client straight into the sink (the transport limit);
  postfix        a private Postfix (bench/postfix_relay.sh) as a plain relay into the sink;
  rspamd         the same Postfix with rspamd (Debian; its Bayes in a private redis, learned from
                 the first half of the corpus, DNS answered by the local nsd) as milter; the run
                 stops when the training learned nothing in either class;
  inbound        braskgate inbound, typical configuration (block list, DNS white list, SURBL and
                 SPF against the local nsd zones, content lists, Bayes learned from the same first
                 half, heuristics; grey-listing and the checksum service off), clamd off;
  inbound-bayes  the same with Bayes on every message (InboundQueueMaxThreadDisableBayes off: by
                 default a message that finds others waiting for a processing thread skips it);
  inbound-clamd  the same with the scan by a private clamd (its own signature database);
  postfix-clamav the plain Postfix with clamav-milter (Debian, a private instance) on the same
                 clamd: the reference of inbound-clamd;
  outbound       braskgate outbound with DKIM signing and a disclaimer.
Then the workloads, each on postfix and inbound: 2k, 100k and 5m (every message of that size, the
corpus' headers over a text body up to 4 KB, above that a short text part and a base64
attachment; 100k with 500 messages, 5m with 120 messages over 10 sessions), s1 (600 messages of the
corpus over one session) and s100 (the corpus over 100 sessions); each also on braskgate inbound
with SUB_QUEUES queues per priority to the internal server ("ExchSubObjectMax"; default 1, so one
delivery connection at a time, where Postfix opens up to 20 to one destination).
Printed per system: end-to-end messages per second (first connection until the sink has every
message; the best pass and all passes), SMTP latency median and p95 (connect until the 250 after
the data), CPU milliseconds per message of the server's own processes and of its helpers (clamd,
rspamd, redis; user and system time from /proc, the exited children included), for braskgate
the CPU milliseconds per message of its processing threads, which the gateway logs when it stops:
"checks" from reading the received message until its files are removed after the hand-off to
delivery (the whole processing), and for the inbound gateway that time split at the start of the
hand-off: "filter" (reading the received message until the hand-off to delivery begins; the span
the filter CPU target names) and "handoff" (the output into the delivery spool, the control file,
the queue and the removal of the received files); and peak RSS and PSS summed over the server's
processes during the memory pass, the peak RSS during the timed passes ("RSS run") and the RSS
after SETTLE quiet seconds once the load has ended ("RSS end"), and "disk MB/msg": what the block
device holding the work folder wrote during the timed passes (its sector count in /sys), per
message; it counts every writer on that device, so an otherwise quiet machine gives a clean
figure. Then the ratios of the targets. After the 5m workload the disk's own ceiling is measured
in the work folder with nothing else running (as many threads as that workload has sessions each
creating, writing, syncing and removing files of 5 MB of random bytes) and printed beside the
ratios: the messages a second it allows at inbound 5m's disk MB/msg, and that as a multiple of
postfix 5m's best pass, the bound of the 5m ratio on this machine.
--kill-run adds one run of the inbound gateway in which braskgate is killed (SIGKILL) in the middle
of a pass and restarted on its folder; it prints the messages answered 250 and the sink's count,
and per Message-ID (the sink dumps every message) how many answered 250 are missing and how many
arrived more than once, so that a duplicate cannot hide a loss.
--perf SECONDS records braskgate inbound with perf during the first pass and prints the top of
the profile.
braskgate runs as it does under systemd (its unit file and service name in the environment, so
service mode: the log goes to its files only, not also to the screen); --console runs it in
console mode instead, where every log line is also written to standard output.
"""

import argparse
import io
import multiprocessing
import os
import random
import re
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib
from base64 import b64encode
from email.header import Header
from quopri import encodestring as qp_encode

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
SEED = 85

# ---------------------------------------------------------------------------------------------
# The corpus.

SYLLABLES = ["ma", "il", "ser", "ver", "que", "ue", "ga", "te", "way", "spa", "m", "re", "lay",
             "in", "vo", "ice", "pay", "ment", "ac", "count", "se", "cu", "ri", "ty", "up", "date",
             "of", "fer", "lim", "it", "ed", "ti", "me", "on", "ly", "di", "rect", "ory", "ha",
             "sh"]
ACCENTED = {"utf-8": ["café", "Grüße", "señor", "naïve", "déjà", "Übersicht", "€uro", "façade"],
            "iso-8859-1": ["café", "Grüße", "señor", "naïve", "déjà", "Übersicht", "façade"],
            "windows-1252": ["café", "Grüße", "€uro", "“quoted”", "señor", "Übersicht"],
            "us-ascii": []}
BODY_FORMS = [("utf-8", "quoted-printable"), ("utf-8", "base64"), ("utf-8", "8bit"),
              ("iso-8859-1", "quoted-printable"), ("iso-8859-1", "8bit"),
              ("windows-1252", "quoted-printable"), ("windows-1252", "base64"),
              ("us-ascii", "7bit")]
NAMES = ["Jürgen Müller", "François Lefèvre", "José Núñez", "Anna Smith", "Zoë Brontë",
         "Bob Jones", "Søren Kierkegaard", "Ærø Olsen"]
SPAM_SUBJECTS = ["jackpot winner", "free pills today", "claim your prize", "exclusive offer",
                 "Gewinn für Sie", "prix spécial", "oferta única"]
SENDER_DOMAINS = [f"d{i}.test" for i in range(20)]
HAM_NETS = [f"198.51.100.{i}" for i in range(1, 41)]
SPAM_NETS = [f"203.0.113.{i}" for i in range(1, 41)]
LISTED_IPS = SPAM_NETS[:20]           # in the block list bl.test
WHITE_IPS = HAM_NETS[:10]             # in the DNS white list wl.test
HAM_LINK_DOMAINS = [f"site{i}.test" for i in range(10)]
SPAM_LINK_DOMAINS = [f"offer{i}.test" for i in range(10)]
LISTED_LINK_DOMAINS = SPAM_LINK_DOMAINS[:5]  # in the URI list uri.test


def vocabulary(rng, count):
    words = set()
    while len(words) < count:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.randrange(2, 5))))
    return sorted(words)


def prose(rng, own, common, charset, size, links):
    lines, length = [], 0
    accented = ACCENTED[charset]
    while length < size:
        words = []
        for _ in range(rng.randrange(6, 13)):
            if accented and rng.random() < 0.05:
                words.append(rng.choice(accented))
            else:
                words.append(rng.choice(own) if rng.random() < 0.4 else rng.choice(common))
        if links and rng.random() < 0.05:
            words.append(f"http://www.{rng.choice(links)}/{rng.randrange(1000)}")
        line = " ".join(words) + rng.choice([".", ",", "!", "?", ""])
        lines.append(line)
        length += len(line) + 2
    return lines


def encode_body(lines, charset, encoding):
    raw = "\r\n".join(lines).encode(charset) + b"\r\n"
    if encoding == "base64":
        data = b64encode(raw)
        return b"\r\n".join(data[i:i + 76] for i in range(0, len(data), 76)) + b"\r\n"
    if encoding == "quoted-printable":
        return qp_encode(raw.replace(b"\r\n", b"\n")).replace(b"\n", b"\r\n")
    return raw


def text_part(lines, charset, encoding, subtype="plain"):
    return (f"Content-Type: text/{subtype}; charset={charset}\r\n"
            f"Content-Transfer-Encoding: {encoding}\r\n\r\n").encode() + \
        encode_body(lines, charset, encoding)


def html_lines(lines):
    return ["<html><body>"] + [f"<p>{line}</p>" for line in lines] + ["</body></html>"]


def png_bytes(rng, width, height):
    rows = b"".join(b"\x00" + bytes(rng.randrange(256) for _ in range(width * 3))
                    for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0,
                                                               0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pdf_bytes(words):
    text = " ".join(words)[:800].replace("(", "").replace(")", "")
    stream = f"BT /F1 10 Tf 50 750 Td ({text}) Tj ET".encode()
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
               b"/Resources << /Font << /F1 5 0 R >> >> >>",
               b"<< /Length " + str(len(stream)).encode() + b" >>\nstream\n" + stream +
               b"\nendstream",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    out, offsets = b"%PDF-1.4\n", []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n".encode() + body + b"\nendobj\n"
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    out += b"".join(f"{o:010d} 00000 n \n".encode() for o in offsets)
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n" \
        .encode()
    return out


def zip_bytes(rng, lines):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        info = zipfile.ZipInfo(f"report{rng.randrange(100)}.txt", date_time=(2026, 12, 1, 8, 0, 0))
        archive.writestr(info, "\n".join(lines))
    return buffer.getvalue()


def attachment(rng, kind, lines, size):
    if kind == "png":
        side = max(8, int((size / 3) ** 0.5 / 2))
        return "image/png", "picture.png", png_bytes(rng, side, side)
    if kind == "pdf":
        return "application/pdf", "invoice.pdf", pdf_bytes(" ".join(lines).split())
    return "application/zip", "files.zip", zip_bytes(rng, lines)


def encoded_word(text, charset):
    if all(ord(c) < 128 for c in text):
        return text
    return Header(text, charset if charset != "us-ascii" else "utf-8").encode()


class Message:
    def __init__(self, index, spam, sender, data, subject, words):
        self.index, self.spam, self.sender, self.data = index, spam, sender, data
        self.subject, self.words = subject, words


def make_message(rng, index, spam, ham_words, spam_words, common):
    own = spam_words if spam else ham_words
    charset, encoding = rng.choice(BODY_FORMS)
    size = int(min(120000, max(2500, rng.lognormvariate(9.21, 0.6))))
    nets = SPAM_NETS if spam else HAM_NETS
    domain = rng.choice(SENDER_DOMAINS)
    name = rng.choice(NAMES)
    sender = f"{name.split()[0].lower().encode('ascii', 'ignore').decode() or 'x'}{index}@{domain}"
    if spam:
        subject = rng.choice(SPAM_SUBJECTS) + f" {index}"
    else:
        subject = " ".join(rng.choice(own) for _ in range(3)) + rng.choice(["", " – Übersicht",
                                                                            " réunion"])
    subject_charset = rng.choice(["utf-8", "iso-8859-1"])
    try:
        subject.encode(subject_charset)
    except UnicodeEncodeError:
        subject_charset = "utf-8"
    links = SPAM_LINK_DOMAINS if spam else HAM_LINK_DOMAINS
    head = []
    hops = rng.randrange(2, 6)
    first = rng.choice(nets)
    for hop in range(hops):
        # The newest hop first: it names the sender's outside host; the older ones are inside.
        address = first if hop == 0 else f"10.{hop}.{rng.randrange(256)}.{rng.randrange(1, 255)}"
        head.append(f"Received: from mx{hop}.{domain} (mx{hop}.{domain} [{address}])\r\n"
                    f"\tby relay{hop}.example.test with ESMTP id {index:05d}{hop}; "
                    f"Mon, 14 Dec 2026 0{5 - hop}:00:00 +0000")
    head += [f"From: {encoded_word(name, 'utf-8')} <{sender}>",
             f"To: {encoded_word(rng.choice(NAMES), 'iso-8859-1')} <bob@internal.test>",
             f"Subject: {encoded_word(subject, subject_charset)}",
             "Date: Mon, 14 Dec 2026 06:00:00 +0000",
             f"Message-ID: <load{index}@{domain}>", "MIME-Version: 1.0"]
    form = rng.random()
    words_text = []
    if form < 0.4:
        lines = prose(rng, own, common, charset, size, links)
        words_text = lines
        body = text_part(lines, charset, encoding)
        message = "\r\n".join(head).encode() + b"\r\n" + body
    elif form < 0.75:
        lines = prose(rng, own, common, charset, size * 2 // 5, links)
        words_text = lines
        boundary = f"alt{index}"
        message = ("\r\n".join(head) + "\r\n" +
                   f'Content-Type: multipart/alternative; boundary="{boundary}"\r\n\r\n'
                   f"--{boundary}\r\n").encode() + text_part(lines, charset, encoding) + \
            f"--{boundary}\r\n".encode() + \
            text_part(html_lines(lines), charset, encoding, "html") + \
            f"--{boundary}--\r\n".encode()
    else:
        lines = prose(rng, own, common, charset, size // 3, links)
        words_text = lines
        kind = rng.choice(["zip", "png", "pdf"])
        mime, filename, data = attachment(rng, kind, lines, size // 2)
        encoded = b64encode(data)
        encoded = b"\r\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76))
        boundary = f"mix{index}"
        message = ("\r\n".join(head) + "\r\n" +
                   f'Content-Type: multipart/mixed; boundary="{boundary}"\r\n\r\n'
                   f"--{boundary}\r\n").encode() + text_part(lines, charset, encoding) + \
            (f"--{boundary}\r\nContent-Type: {mime}; name=\"{filename}\"\r\n"
             f"Content-Disposition: attachment; filename=\"{filename}\"\r\n"
             f"Content-Transfer-Encoding: base64\r\n\r\n").encode() + encoded + \
            f"\r\n--{boundary}--\r\n".encode()
    return Message(index, spam, sender, message, subject, words_text)


def make_corpus(count):
    rng = random.Random(SEED)
    common = vocabulary(rng, 3000)
    ham_words = vocabulary(rng, 2000)
    spam_words = vocabulary(rng, 2000)
    return [make_message(rng, i, i % 2 == 1, ham_words, spam_words, common) for i in range(count)]


def sized_message(message, size, rng):
    """message with its header (MIME fields aside) and a new body of about size bytes: plain text
    of its words up to 4 KB, above that a short text part and a base64 attachment filling the
    rest (the shape of large mail)."""
    head, _, _ = message.data.partition(b"\r\n\r\n")
    kept, skip = [], False
    for line in head.split(b"\r\n"):
        if line[:1] in (b" ", b"\t"):
            if not skip:
                kept.append(line)
            continue
        skip = line.split(b":", 1)[0].lower() in (b"content-type", b"content-transfer-encoding",
                                                 b"mime-version")
        if not skip:
            kept.append(line)
    words = " ".join(message.words).encode("ascii", "replace").split()
    lines, line = [], b""
    for word in words * (1 + size // max(1, len(b" ".join(words)) + 1)):
        if len(line) + len(word) > 72:
            lines.append(line)
            line = b""
        line = (line + b" " + word) if line else word
    lines.append(line)
    header = b"\r\n".join(kept) + b"\r\nMIME-Version: 1.0\r\n"
    if size <= 4096:
        body, used = [], len(header) + 60
        for line in lines:
            if used + len(line) + 2 > size:
                break
            body.append(line)
            used += len(line) + 2
        return header + b"Content-Type: text/plain; charset=us-ascii\r\n\r\n" + \
            b"\r\n".join(body) + b"\r\n"
    boundary = f"=_load{message.index}".encode()
    text = b"\r\n".join(lines[:20])
    used = len(header) + len(text) + 300
    raw = rng.randbytes(max(0, (size - used) * 57 // 78))
    encoded = b64encode(raw)
    attached = b"\r\n".join(encoded[i:i + 76] for i in range(0, len(encoded), 76))
    return (header + b"Content-Type: multipart/mixed; boundary=\"" + boundary + b"\"\r\n\r\n"
            b"--" + boundary + b"\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" +
            text + b"\r\n--" + boundary + b"\r\nContent-Type: application/octet-stream\r\n"
            b"Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
            b"filename=\"data.bin\"\r\n\r\n" + attached + b"\r\n--" + boundary + b"--\r\n")


def smtp_data(data):
    """The message as DATA sends it: dot-stuffed, ended by CR LF . CR LF."""
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return b"".join((b"." + line if line.startswith(b".") else line) + b"\r\n"
                    for line in lines) + b".\r\n"


# ---------------------------------------------------------------------------------------------
# The SMTP client: SESSIONS worker processes, one message per connection.

class Reply:
    def __init__(self, sock):
        self.sock, self.buffer = sock, b""

    def read(self):
        while True:
            end = self.buffer.find(b"\r\n")
            while end >= 0:
                line = self.buffer[:end]
                self.buffer = self.buffer[end + 2:]
                if len(line) < 4 or line[3:4] != b"-":
                    return int(line[:3] or b"0")
                end = self.buffer.find(b"\r\n")
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("closed")
            self.buffer += chunk


def send_one(port, mail_from, rcpt, payload):
    """Sends one message; returns (reply code after the data or 0, latency in seconds)."""
    start = time.monotonic()
    sock = socket.create_connection(("127.0.0.1", port), timeout=120,
                                    source_address=("127.0.0.1", 0))
    try:
        reply = Reply(sock)
        if reply.read() != 220:
            return 0, 0
        sock.sendall(b"EHLO client.example.test\r\n")
        reply.read()
        sock.sendall(f"MAIL FROM:<{mail_from}>\r\n".encode())
        code = reply.read()
        if code != 250:
            return code, 0
        sock.sendall(f"RCPT TO:<{rcpt}>\r\n".encode())
        code = reply.read()
        if code != 250:
            return code, 0
        sock.sendall(b"DATA\r\n")
        code = reply.read()
        if code != 354:
            return code, 0
        sock.sendall(payload)
        code = reply.read()
        latency = time.monotonic() - start
        try:
            sock.sendall(b"QUIT\r\n")
            reply.read()
        except OSError:
            pass
        return code, latency
    finally:
        sock.close()


def session_worker(port, jobs, results, stop_at, ready):
    out = []
    ready.wait()
    while True:
        with jobs.get_lock():
            number = jobs.value
            jobs.value += 1
        if number >= stop_at:
            break
        mail_from, rcpt, payload = CLIENT_WORK[number]
        code, latency, attempt = 0, 0, 0
        for attempt in range(60):
            try:
                code, latency = send_one(port, mail_from, rcpt, payload)
            except OSError:
                code = 0
            if code == 250 or 500 <= code < 600:
                break
            time.sleep(0.5)  # refused for now, or no server (the kill run): try again
        out.append((number, code, latency, attempt + 1))
    results.put(out)


CLIENT_WORK = []


def send_pass(port, work, sessions):
    """Sends every (mail_from, rcpt, payload) of work; returns [(number, code, latency, attempts)]
    and the time when the sessions began (after the worker processes have started)."""
    global CLIENT_WORK
    CLIENT_WORK = work
    context = multiprocessing.get_context("fork")
    jobs = context.Value("l", 0)
    results = context.Queue()
    ready = context.Barrier(sessions + 1)
    workers = [context.Process(target=session_worker,
                               args=(port, jobs, results, len(work), ready))
               for _ in range(sessions)]
    for worker in workers:
        worker.start()
    ready.wait()
    start = time.monotonic()
    collected = []
    for _ in workers:
        collected += results.get()
    for worker in workers:
        worker.join()
    return collected, start


# ---------------------------------------------------------------------------------------------
# Processes: CPU time and memory of a server's process trees from /proc.

def children_map():
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                parents.setdefault(int(fields[1]), []).append(int(entry))
            except (OSError, IndexError):
                pass
    return parents


def tree(roots):
    parents = children_map()
    seen, todo = [], list(roots)
    while todo:
        pid = todo.pop()
        if pid in seen:
            continue
        seen.append(pid)
        todo += parents.get(pid, [])
    return seen


TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(roots):
    """User and system time of the trees, the reaped children included."""
    total = 0
    for pid in tree(roots):
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += sum(int(x) for x in fields[11:15])
        except (OSError, IndexError):
            pass
    return total / TICK


def memory_kb(roots):
    rss = pss = 0
    for pid in tree(roots):
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Rss:"):
                        rss += int(line.split()[1])
                    elif line.startswith("Pss:"):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss, pss


class MemorySampler:
    def __init__(self, roots):
        self.roots, self.peak_rss, self.peak_pss = roots, 0, 0
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.is_set():
            rss, pss = memory_kb(self.roots())
            self.peak_rss, self.peak_pss = max(self.peak_rss, rss), max(self.peak_pss, pss)
            self.stop.wait(0.1)

    def finish(self):
        self.stop.set()
        self.thread.join()
        return self.peak_rss, self.peak_pss


# ---------------------------------------------------------------------------------------------
# Peers: the sinks, nsd, clamd, redis, rspamd, Postfix, braskgate.

# Settings given with --setting, added last to every braskgate's configuration.
EXTRA_SETTINGS = []
# braskgate in service mode (as systemd starts it) unless --console.
SERVICE_MODE = [True]
# The path of brask_load_sink (set from --build).
LOAD_SINK = []
# --sub-queues.
SUB_QUEUES = []

_ports_given = set()


def free_port():
    """A port free on loopback now and not handed out before in this run: the kernel may offer a
    port again as soon as the probing socket is closed, before its first taker has bound it."""
    while True:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port not in _ports_given:
            _ports_given.add(port)
            return port


def greets(address, port):
    try:
        with socket.create_connection((address, port), timeout=1) as s:
            return s.recv(3) == b"220"
    except OSError:
        return False


def wait_listening(address, port, seconds=60, greeting=True):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if greeting and greets(address, port):
            return True
        if not greeting:
            try:
                socket.create_connection((address, port), timeout=1).close()
                return True
            except OSError:
                pass
        time.sleep(0.1)
    return False


class Sink:
    def __init__(self, tools, folder, address, name, dump=False):
        self.port = free_port()
        self.output = os.path.join(folder, name + ".out")
        # With dump, every message taken is appended to one file (the kill run counts them).
        self.dump = os.path.join(folder, name + ".dump") if dump else None
        env = dict(os.environ, LD_LIBRARY_PATH=tools + "/usr/lib/postfix")
        if dump:
            command = [tools + "/usr/sbin/smtp-sink", "-c", "-u", "nobody", "-D", self.dump,
                       f"{address}:{self.port}", "256"]
        else:
            # The project's sink (bench/load_sink_tool.cpp), a thread per connection: smtp-sink
            # is one process and limits large messages to about what either relay delivers.
            command = [LOAD_SINK[0], address, str(self.port)]
        self.proc = subprocess.Popen(command, env=env, stdout=open(self.output, "wb"),
                                     stderr=subprocess.STDOUT)
        if not wait_listening(address, self.port):
            raise RuntimeError("the sink did not start")
        self.base = self.count()  # the probes above take no message

    def count(self):
        try:
            with open(self.output, "rb") as f:
                f.seek(max(0, os.path.getsize(self.output) - 64))
                tail = f.read()
        except OSError:
            return 0
        counts = re.findall(rb"mesg=(\d+)", tail)
        return int(counts[-1]) if counts else 0

    def wait_for(self, target, seconds=180):
        deadline = time.monotonic() + seconds
        while self.count() < target:
            if time.monotonic() > deadline:
                return False
            time.sleep(0.005)
        return True

    def message_ids(self):
        """Corpus number -> copies the dump holds, from the Message-IDs (<load{number}@...>)."""
        counts = {}
        with open(self.dump, "rb") as f:
            for match in re.finditer(rb"(?im)^Message-ID: <load(\d+)@", f.read()):
                counts[int(match.group(1))] = counts.get(int(match.group(1)), 0) + 1
        return counts

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def zone_text(origin, records):
    return (f"$ORIGIN {origin}.\n$TTL 3600\n@ IN SOA ns.{origin}. hostmaster.{origin}. 1 3600 600 "
            f"86400 300\n@ IN NS ns.{origin}.\nns IN A 127.0.0.1\n" + "\n".join(records) + "\n")


def reverse(ip):
    return ".".join(reversed(ip.split(".")))


class Nsd:
    """The local name server: block list, DNS white list, URI list and the senders' SPF."""

    def __init__(self, folder):
        self.folder = os.path.join(folder, "nsd")
        os.makedirs(self.folder)
        self.port = free_port()
        zones = {
            "bl.test": [f"{reverse(ip)} IN A 127.0.0.2" for ip in LISTED_IPS],
            "wl.test": [f"{reverse(ip)} IN A 127.0.0.2" for ip in WHITE_IPS],
            "uri.test": [f"{d} IN A 127.0.0.2" for d in LISTED_LINK_DOMAINS],
        }
        for domain in SENDER_DOMAINS:
            zones[domain] = ['@ IN TXT "v=spf1 ip4:198.51.100.0/24 -all"', "@ IN MX 10 mx0",
                             "mx0 IN A 198.51.100.1"]
        conf = [f"server:\n  ip-address: 127.0.0.1\n  port: {self.port}\n  do-ip6: no\n"
                f"  username: \"\"\n  chroot: \"\"\n  zonesdir: \"{self.folder}\"\n"
                f"  pidfile: \"{self.folder}/nsd.pid\"\n  zonelistfile: \"{self.folder}/zone.list\"\n"
                f"  xfrdfile: \"{self.folder}/xfrd.state\"\n  xfrdir: \"{self.folder}\"\n"
                f"  logfile: \"{self.folder}/nsd.log\"\n  database: \"\"\n"
                f"remote-control:\n  control-enable: no"]
        for origin, records in zones.items():
            with open(os.path.join(self.folder, origin + ".zone"), "w") as f:
                f.write(zone_text(origin, records))
            conf.append(f"zone:\n  name: {origin}\n  zonefile: {origin}.zone")
        with open(os.path.join(self.folder, "nsd.conf"), "w") as f:
            f.write("\n".join(conf) + "\n")
        self.proc = subprocess.Popen(["/usr/sbin/nsd", "-d", "-c", self.folder + "/nsd.conf"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        if not wait_listening("127.0.0.1", self.port, 30, greeting=False):
            raise RuntimeError("nsd did not start")

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class Clamd:
    def __init__(self, folder):
        self.folder = os.path.join(folder, "clamd")
        os.makedirs(self.folder + "/db")
        self.port = free_port()
        with open(self.folder + "/db/test.hdb", "w") as f:
            f.write("44d88612fea8a8f36de82e1278abb02f:68:Brask.Test.Eicar\n")
        with open(self.folder + "/db/test.ndb", "w") as f:
            f.write("Brask.Test.Marker:0:*:" + b"BRASK-LOAD-MARKER".hex() + "\n")
        with open(self.folder + "/clamd.conf", "w") as f:
            f.write(f"TCPSocket {self.port}\nTCPAddr 127.0.0.1\nForeground yes\n"
                    f"DatabaseDirectory {self.folder}/db\nLogFile {self.folder}/clamd.log\n"
                    f"PidFile {self.folder}/clamd.pid\nMaxThreads 20\n")
        self.proc = subprocess.Popen(["/usr/sbin/clamd", "-c", self.folder + "/clamd.conf"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        if not wait_listening("127.0.0.1", self.port, 120, greeting=False):
            raise RuntimeError("clamd did not start")

    def pids(self):
        return [self.proc.pid]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


class ClamavMilter:
    """clamav-milter (Debian) as a private instance on the load run's clamd: the virus-scanning
    milter of the reference Postfix, the counterpart of braskgate's scan by the same clamd."""

    def __init__(self, folder, clamd_port):
        self.folder = os.path.join(folder, "clamav-milter")
        os.makedirs(self.folder)
        self.port = free_port()
        with open(self.folder + "/clamav-milter.conf", "w") as f:
            f.write(f"MilterSocket inet:{self.port}@127.0.0.1\nClamdSocket tcp:127.0.0.1:"
                    f"{clamd_port}\nForeground yes\nOnClean Accept\nOnInfected Reject\n"
                    f"OnFail Defer\nAddHeader Replace\nMaxFileSize 25M\nReadTimeout 120\n"
                    f"TemporaryDirectory {self.folder}\nLogFile {self.folder}/milter.log\n"
                    f"PidFile {self.folder}/milter.pid\nLogInfected Off\nLogClean Off\n")
        self.proc = subprocess.Popen(["/usr/sbin/clamav-milter", "-c",
                                      self.folder + "/clamav-milter.conf"],
                                     stdout=open(self.folder + "/stdout.log", "wb"),
                                     stderr=subprocess.STDOUT)
        if not wait_listening("127.0.0.1", self.port, 60, greeting=False):
            raise RuntimeError("clamav-milter did not start: see " + self.folder)

    def pids(self):
        return [self.proc.pid]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Gateway:
    """braskgate in a program folder of its own."""

    def __init__(self, program, folder, name, internal_host, internal_port, smart_port, extra,
                 prepare=None):
        self.program, self.home = program, os.path.join(folder, name)
        os.makedirs(self.home)
        self.port = free_port()
        lines = []
        with open(os.path.join(ROOT, "gateway/program/brask.ini")) as f:
            for line in f.read().splitlines():
                key = line.split("=", 1)[0]
                values = {"SMTPInboundPort": self.port, "ExchOutboundPort": internal_port,
                          "SmartHostPort": smart_port, "ExchHost": internal_host}
                if key in values:
                    line = f"{key}={values[key]}"
                lines.append(line)
        with open(os.path.join(self.home, "brask.ini"), "w", newline="") as f:
            f.write("\r\n".join(lines + list(extra) + EXTRA_SETTINGS) + "\r\n")
        if prepare:
            prepare(self.home)
        self.start()

    def start(self):
        env = dict(os.environ, BRASK_HOME=self.home)
        if SERVICE_MODE[0]:
            # What systemd gives the service: its name, and a unit file to find it by (no
            # notification socket: the gateway then reports its states to nobody).
            units = os.path.join(self.home, "units")
            os.makedirs(units, exist_ok=True)
            with open(os.path.join(units, "Brask.service"), "w") as f:
                f.write("[Service]\n")
            env.update(BRASK_SERVICE="Brask", BRASK_UNIT_DIR=units)
            env.pop("NOTIFY_SOCKET", None)
        self.proc = subprocess.Popen([self.program], env=env, cwd=self.home,
                                     stdout=open(os.path.join(self.home, "stdout.txt"), "ab"),
                                     stderr=subprocess.STDOUT)
        if not wait_listening("127.0.0.1", self.port, 60):
            raise RuntimeError("braskgate did not start: see " + self.home + "/stdout.txt")

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def pids(self):
        return [self.proc.pid]

    def last_log_match(self, pattern):
        """The numbers of the last match of pattern in the gateway's log files, or None."""
        found = None
        for root, _, files in os.walk(self.home):
            for name in files:
                if name.upper().endswith(".LOG"):
                    with open(os.path.join(root, name), "rb") as f:
                        for match in pattern.finditer(f.read()):
                            found = [int(x) for x in match.groups()]
        return found

    def checks_cpu_ms(self, inbound):
        """CPU ms per message of the processing threads (reading the received message until its
        files are removed after the hand-off to delivery), from the line the gateway logs when it
        stops; None without it."""
        found = self.last_log_match(re.compile(
            rb"Message checks: (\d+) inbound messages in (\d+) ms CPU time, "
            rb"(\d+) outbound messages in (\d+) ms CPU time"))
        if not found:
            return None
        count, ms = (found[0], found[1]) if inbound else (found[2], found[3])
        return ms / count if count else None

    def split_cpu_ms(self):
        """The inbound processing threads' CPU ms per message until the hand-off to delivery
        begins, and in the hand-off with the removal of the received files, from the second line
        the gateway logs when it stops; (None, None) without it."""
        found = self.last_log_match(re.compile(
            rb"Inbound message checks: (\d+) messages, (\d+) ms CPU time until the hand-off to "
            rb"delivery, (\d+) ms CPU time in the hand-off"))
        if not found or not found[0]:
            return None, None
        return found[1] / found[0], found[2] / found[0]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(20)
        except subprocess.TimeoutExpired:
            self.kill()


class Postfix:
    def __init__(self, folder, name, relay_port, milter=None):
        self.folder = os.path.join(folder, name)
        self.port = free_port()
        command = ["bash", os.path.join(BENCH, "postfix_relay.sh"), "start", self.folder,
                   str(self.port), str(relay_port)] + ([milter] if milter else [])
        done = subprocess.run(command, capture_output=True, text=True)
        if done.returncode != 0 or not wait_listening("127.0.0.1", self.port, 60):
            raise RuntimeError("the private Postfix did not start: " + done.stderr)

    def pids(self):
        with open(os.path.join(self.folder, "queue/pid/master.pid")) as f:
            return [int(f.read().split()[0])]

    def stop(self):
        subprocess.run(["bash", os.path.join(BENCH, "postfix_relay.sh"), "stop", self.folder],
                       capture_output=True)


class Rspamd:
    """rspamd with its Bayes in a private redis; its DNS answered by the local nsd."""

    def __init__(self, folder, dns_port):
        self.folder = os.path.join(folder, "rspamd")
        local = os.path.join(self.folder, "local.d")
        override = os.path.join(self.folder, "override.d")
        for path in (local, override, self.folder + "/db", self.folder + "/run",
                     self.folder + "/log", self.folder + "/redis"):
            os.makedirs(path, exist_ok=True)
        self.redis_port, self.normal_port = free_port(), free_port()
        self.controller_port, self.milter_port = free_port(), free_port()
        files = {
            "options.inc": f'dns {{ nameserver = ["127.0.0.1:{dns_port}"]; timeout = 1s; '
                           f'retransmits = 1; }}\nlocal_addrs = [];\n',
            "worker-normal.inc": f'bind_socket = "127.0.0.1:{self.normal_port}";\ncount = 4;\n',
            "worker-controller.inc": f'bind_socket = "127.0.0.1:{self.controller_port}";\n',
            "worker-proxy.inc": f'bind_socket = "127.0.0.1:{self.milter_port}";\nmilter = yes;\n'
                                f'count = 4;\nupstream "local" {{ default = yes; self_scan = yes; '
                                f'}}\n',
            "worker-fuzzy.inc": "count = -1;\n",
            "redis.conf": f'servers = "127.0.0.1:{self.redis_port}";\n',
            "classifier-bayes.conf": 'backend = "redis";\nmin_learns = 100;\nautolearn = false;\n',
            "logging.inc": f'type = "file";\nfilename = "{self.folder}/log/rspamd.log";\n'
                           f'level = "error";\n',
            # Grey-listing off, as in the gateway's configuration; nothing asked outside.
            "greylist.conf": "enabled = false;\n",
            "ratelimit.conf": "enabled = false;\n",
            "fuzzy_check.conf": "enabled = false;\n",
            "phishing.conf": "openphish_enabled = false;\nphishtank_enabled = false;\n",
            # A relay of other people's mail signs nothing.
            "dkim_signing.conf": "enabled = false;\n",
            "arc.conf": "enabled = false;\n",
        }
        for name, text in files.items():
            with open(os.path.join(local, name), "w") as f:
                f.write(text)
        subprocess.run(["chown", "-R", "_rspamd:_rspamd", self.folder], check=True)
        self.redis = subprocess.Popen(
            ["redis-server", "--port", str(self.redis_port), "--bind", "127.0.0.1", "--save", "",
             "--appendonly", "no", "--dir", self.folder + "/redis", "--daemonize", "no"],
            stdout=open(self.folder + "/log/redis.log", "wb"), stderr=subprocess.STDOUT)
        variables = [f"--var=LOCAL_CONFDIR={self.folder}", f"--var=DBDIR={self.folder}/db",
                     f"--var=RUNDIR={self.folder}/run", f"--var=LOGDIR={self.folder}/log"]
        self.proc = subprocess.Popen(
            ["rspamd", "-f", "-u", "_rspamd", "-g", "_rspamd", "-c", "/etc/rspamd/rspamd.conf",
             "-p", self.folder + "/run/rspamd.pid"] + variables,
            stdout=open(self.folder + "/log/stdout.log", "wb"), stderr=subprocess.STDOUT)
        if not (wait_listening("127.0.0.1", self.redis_port, 30, greeting=False) and
                wait_listening("127.0.0.1", self.milter_port, 120, greeting=False) and
                wait_listening("127.0.0.1", self.controller_port, 60, greeting=False)):
            self.stop()  # not yet among the started systems: nobody else would stop them
            raise RuntimeError("rspamd or redis did not start: see " + self.folder + "/log")

    def learn(self, folder):
        """Trains the Bayes on the first half of the corpus; returns what it learned. Raises when
        either class learned nothing (a training that timed out or failed): the rspamd row would
        then compare a filter without Bayes."""
        learned, refused = {}, {}
        for kind in ("spam", "ham"):
            # "Learn-Type: bulk": every message offered is learned, as by the gateway's learner.
            # Without it rspamd's default learn condition refuses a message that its Bayes
            # already puts in the class ("already in class ham; probability 96.22%"): once the
            # ham reached min_learns, some 200-270 of the 500 ham, varying with the order of the
            # parallel requests.
            done = subprocess.run(["rspamc", "-h", f"127.0.0.1:{self.controller_port}", "-n", "8",
                                   "-t", "120", "--header", "Learn-Type: bulk", f"learn_{kind}",
                                   os.path.join(folder, kind)],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError("rspamc learn failed: " + done.stderr[-400:])
            # One "success = true;" per message learned; the statfile counters that "rspamc
            # stat" prints come from redis with a delay and may still read 0 here.
            learned[kind] = len(re.findall(r"(?m)^success = true;", done.stdout))
            offered = len(os.listdir(os.path.join(folder, kind)))
            if learned[kind] == 0:
                raise RuntimeError(f"rspamd's Bayes learned nothing of {offered} {kind} messages: "
                                   + (done.stdout + done.stderr)[-400:])
            # Whatever was not learned, counted by rspamd's reason.
            reasons = re.findall(r'(?m)^error = "(.*)";', done.stdout)
            reasons += ["no answer"] * (offered - learned[kind] - len(reasons))
            for reason in reasons:
                refused[f"{kind}: {reason}"] = refused.get(f"{kind}: {reason}", 0) + 1
        return (f"{learned['spam']} spam and {learned['ham']} ham messages learned" +
                "".join(f"; {count} refused ({reason})" for reason, count in refused.items()))

    def pids(self):
        return [self.proc.pid]

    def helper_pids(self):
        return [self.redis.pid]

    def stop(self):
        for proc in (self.proc, self.redis):
            proc.terminate()
            try:
                proc.wait(20)
            except subprocess.TimeoutExpired:
                proc.kill()


# ---------------------------------------------------------------------------------------------
# The run.

def inbound_settings(dns_port, clamd_port=None):
    settings = [
        f"NameServerPort={dns_port}",
        # Block list on the sending host and the further Received hosts, DNS white list, SURBL.
        "SLS=bl.test", "InboundBlockSLS=1", "InboundSLSIPHeader=1", "DNSWLZone=wl.test",
        "InboundBlockSURBL=1", "SURBLDefaultZone=uri.test",
        # SPF of the sender's domain for the first outside Received host.
        "InboundBlockSPF=1", "InboundSPFIPHeader=1",
        # Content lists.
        "InboundBlockSubject=jackpot", "InboundBlockSubject=free pills",
        "InboundBlockText=claim your prize", "InboundBlockText=unsubscribe here",
        "InboundBlockHTML=<script",
        # Bayes (learned before the start) and the heuristics.
        "InboundBayes=1", "InboundBayesMinMsgCount=10", "InboundBlockHeur=1",
        "InboundGreyList=0", "InboundBlockCCS=0",
    ]
    # Every finding marks the message and delivers it, so that every message answered 250 must
    # arrive at the sink.
    settings += [f"{key}=5" for key in (
        "InboundBlockSLSNDRTyp", "InboundBlockSPFNDRTyp", "InboundBlockSURBLNDRTyp",
        "InboundBlockHeurNDRTyp", "BayesNDRTyp", "InboundBlockTextNDRTyp",
        "InboundBlockHTMLNDRTyp", "InboundBlockSubjNDRTyp", "InboundVirusNDRTyp")]
    if clamd_port:
        settings += ["ScanInboundMessages=1", "VirusScannerClamAVNative=1",
                     "VirusScannerClamAVHost=127.0.0.1", f"VirusScannerClamAVPort={clamd_port}"]
    return settings


def write_training(folder, corpus):
    """The first half of the corpus as files for rspamc and as texts for the gateway's learner."""
    for kind in ("spam", "ham", "text"):
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
    entries = []
    for message in corpus[:len(corpus) // 2]:
        kind = "spam" if message.spam else "ham"
        with open(os.path.join(folder, kind, f"{message.index:05d}.eml"), "wb") as f:
            f.write(message.data)
        text_path = os.path.join(folder, "text", f"{message.index:05d}.txt")
        with open(text_path, "w", encoding="utf-8") as f:
            f.write(message.subject + "\n" + "\n".join(message.words) + "\n")
        entries.append(("B" if message.spam else "G") + "\t" + text_path)
    with open(os.path.join(folder, "learn.list"), "w") as f:
        f.write("\n".join(entries) + "\n")
    subprocess.run(["chmod", "-R", "a+rX", folder])  # rspamc hands the files to rspamd's user


class Result:
    def __init__(self, name):
        self.name = name
        self.rates, self.latencies = [], []
        self.accepted = self.rejected = self.failed = 0
        self.cpu = self.helper_cpu = 0.0
        self.messages = 0
        self.peak_rss = self.peak_pss = 0
        self.helper_rss = self.helper_pss = 0
        self.arrived = 0
        # Peak RSS over the timed passes, and RSS once the load has ended (after a quiet spell).
        self.run_rss = self.after_rss = 0
        # Corpus numbers answered 250 (the kill run compares them with the sink's copies).
        self.answered = set()
        # Corpus numbers the client had to send more than once (a session cut short).
        self.retried = set()
        self.ids_missing = self.ids_duplicated = self.ids_retried = 0
        # From the gateway's log, CPU ms per message: the whole processing ("checks"), until the
        # hand-off to delivery ("filter"), the hand-off and the clean-up after it ("handoff").
        self.checks_ms = self.filter_ms = self.handoff_ms = None
        # Bytes the work folder's block device wrote during the timed passes (None: unknown).
        self.disk_bytes = None
        self.note = ""


# The block device (or partition) holding the work folder: its "stat" file in /sys, whose seventh
# field counts the 512-byte sectors written (empty where the folder is on no block device).
DISK_STAT = []
# Synced 5 MB files a second on the work folder's disk alone, measured after the 5m workload.
CEILING = []


def disk_stat_path(folder):
    device = os.stat(folder).st_dev
    path = f"/sys/dev/block/{os.major(device)}:{os.minor(device)}/stat"
    return path if os.path.exists(path) else ""


def disk_bytes_written():
    if not DISK_STAT or not DISK_STAT[0]:
        return None
    with open(DISK_STAT[0]) as f:
        return int(f.read().split()[6]) * 512


def synced_write_ceiling(folder, size, writers, files):
    """Files of size bytes a second that writers threads can create, write, sync and remove in
    folder with nothing else running: the ceiling of the disk for a spool that syncs every file it
    is handed, against which the large-message rows are read. Random bytes, so that no layer below
    can shrink them."""
    payload = os.urandom(size)
    place = tempfile.mkdtemp(prefix="ceiling-", dir=folder)

    def write(number):
        for index in range(number, files, writers):
            path = os.path.join(place, f"f{index}")
            fd = os.open(path, os.O_CREAT | os.O_WRONLY | os.O_EXCL, 0o600)
            try:
                os.write(fd, payload)
                os.fdatasync(fd)
            finally:
                os.close(fd)
            os.unlink(path)

    started = time.monotonic()
    threads = [threading.Thread(target=write, args=(number,)) for number in range(writers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.monotonic() - started
    os.rmdir(place)
    return files / elapsed


def percentile(values, share):
    if not values:
        return 0.0
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def run_system(name, port, sink, work, args, server_pids, helper_pids, perf=None,
               kill=None, sessions=None):
    result = Result(name)
    sessions = sessions or args.sessions
    before_cpu, before_helper = cpu_seconds(server_pids()), cpu_seconds(helper_pids())
    total_cpu = total_helper = 0.0
    target = sink.count()
    run_sampler = MemorySampler(lambda: server_pids())
    disk_before = disk_bytes_written()
    for number in range(args.passes):
        killer = None
        if kill and number == args.passes - 1:
            killer = threading.Thread(target=kill, daemon=True)
            killer.start()
        profiler = None
        if perf and number == 0:
            profiler = perf()
        outcomes, start = send_pass(port, work, sessions)
        accepted = sum(1 for _, code, _, _ in outcomes if code == 250)
        target += accepted
        if not sink.wait_for(target):
            result.note += f" pass {number + 1}: the sink has {sink.count() - sink.base} of " \
                           f"{target - sink.base};"
        seconds = time.monotonic() - start
        if profiler:
            profiler()
        if killer:
            killer.join()
            # The killed server's CPU time is gone with it: only the restarted one's is counted.
            total_cpu += cpu_seconds(server_pids())
            result.note += " CPU of the restarted server only;"
        result.rates.append(len(work) / seconds)
        result.latencies += [latency for _, code, latency, _ in outcomes if code == 250]
        result.answered |= {number for number, code, _, _ in outcomes if code == 250}
        result.retried |= {number for number, _, _, attempts in outcomes if attempts > 1}
        result.accepted += accepted
        result.rejected += sum(1 for _, code, _, _ in outcomes if 500 <= code < 600)
        result.failed += sum(1 for _, code, _, _ in outcomes if code != 250 and not
                             500 <= code < 600)
        result.messages += len(work)
    disk_after = disk_bytes_written()
    if disk_before is not None and disk_after is not None:
        result.disk_bytes = disk_after - disk_before
    if not kill:
        total_cpu = cpu_seconds(server_pids()) - before_cpu
    total_helper = cpu_seconds(helper_pids()) - before_helper
    result.cpu, result.helper_cpu = total_cpu, total_helper
    result.run_rss, _ = run_sampler.finish()
    # The memory pass: the first half of the corpus over more sessions at once.
    if args.memory_sessions and not kill:
        sampler = MemorySampler(lambda: server_pids())
        helper_sampler = MemorySampler(lambda: helper_pids())
        outcomes, _ = send_pass(port, work[:len(work) // 2], args.memory_sessions)
        target += sum(1 for _, code, _, _ in outcomes if code == 250)
        result.accepted += sum(1 for _, code, _, _ in outcomes if code == 250)
        sink.wait_for(target)
        result.peak_rss, result.peak_pss = sampler.finish()
        result.helper_rss, result.helper_pss = helper_sampler.finish()
    # Memory given back: the RSS once the server has been idle for a while.
    if not kill:
        time.sleep(args.settle)
        result.after_rss, _ = memory_kb(server_pids())
    result.arrived = sink.count() - sink.base
    return result


def print_results(results, args, load):
    print(f"\n{args.messages} messages x {args.passes} passes, {args.sessions} sessions "
          f"(memory pass: {args.memory_sessions} sessions); load average before: {load}")
    print(f"{'system':<20}{'msg/s best':>11}{'msg/s med':>10}{'msg/s all':>22}{'lat med ms':>11}"
          f"{'p95 ms':>8}"
          f"{'cpu ms/msg':>11}{'checks':>7}{'filter':>7}{'handoff':>8}{'helper':>8}{'RSS MB':>8}"
          f"{'PSS MB':>8}"
          f"{'helper PSS':>11}{'RSS run':>8}{'RSS end':>8}{'disk MB/msg':>12}"
          f"{'250':>7}{'sink':>7}{'5xx':>5}{'fail':>5}")
    for r in results:
        rates = "/".join(f"{x:.0f}" for x in r.rates)
        disk_mb = float("nan") if r.disk_bytes is None else \
            r.disk_bytes / 1048576 / max(1, r.messages)
        print(f"{r.name:<20}{max(r.rates):>11.0f}{statistics.median(r.rates):>10.0f}{rates:>22}"
              f"{statistics.median(r.latencies) * 1e3 if r.latencies else 0:>11.1f}"
              f"{percentile(r.latencies, 0.95) * 1e3:>8.1f}"
              f"{r.cpu * 1e3 / max(1, r.messages):>11.2f}"
              f"{r.checks_ms if r.checks_ms is not None else float('nan'):>7.2f}"
              f"{r.filter_ms if r.filter_ms is not None else float('nan'):>7.2f}"
              f"{r.handoff_ms if r.handoff_ms is not None else float('nan'):>8.2f}"
              f"{r.helper_cpu * 1e3 / max(1, r.messages):>8.2f}"
              f"{r.peak_rss / 1024:>8.1f}{r.peak_pss / 1024:>8.1f}{r.helper_pss / 1024:>11.1f}"
              f"{r.run_rss / 1024:>8.1f}{r.after_rss / 1024:>8.1f}"
              f"{disk_mb:>12.2f}"
              f"{r.accepted:>7}{r.arrived:>7}"
              f"{r.rejected:>5}{r.failed:>5}{'  ' + r.note if r.note else ''}")
    by = {r.name: r for r in results}

    def ratio(a, b, target=None):
        if a in by and b in by:
            best = max(by[a].rates) / max(by[b].rates)
            median = statistics.median(by[a].rates) / statistics.median(by[b].rates)
            aim = f" (target at least {target})" if target else ""
            print(f"  {a} over {b}: best {best:.2f}, median {median:.2f}{aim}")

    print("throughput ratios (best pass, median of the passes):")
    ratio("inbound", "postfix")
    ratio("inbound-bayes", "postfix")
    ratio("inbound", "rspamd")
    ratio("inbound-bayes", "rspamd")
    ratio("inbound-clamd", "postfix")
    ratio("inbound-clamd", "postfix-clamav", 1.0)
    ratio("outbound", "postfix")
    ratio("postfix", "sink")
    for workload in WORKLOADS:
        ratio(f"inbound {workload}", f"postfix {workload}", 1.2)
        ratio(f"inbound {workload} q{SUB_QUEUES[0]}", f"postfix {workload}", 1.2)
    large = by.get("inbound 5m")
    if large and CEILING and large.disk_bytes is not None and "postfix 5m" in by:
        # The disk bounds what a spool that writes every message twice can take: how many
        # messages a second its sync ceiling allows at the measured bytes per message.
        size = WORKLOADS["5m"][0]
        per_message = large.disk_bytes / max(1, large.messages)
        allowed = CEILING[0] * size / per_message
        print(f"  disk ceiling alone: {CEILING[0]:.0f} synced {size / 1048576:.0f} MB files a "
              f"second ({CEILING[0] * size / 1048576:.0f} MB/s, {WORKLOADS['5m'][2]} writers); "
              f"at inbound 5m's "
              f"{per_message / 1048576:.2f} disk MB/msg that allows at most {allowed:.0f} msg/s, "
              f"{allowed / max(by['postfix 5m'].rates):.2f} times postfix 5m's best pass")
    if large:
        print(f"  braskgate RSS with 5 MB messages at {WORKLOADS['5m'][2]} sessions: peak "
              f"{large.run_rss / 1024:.1f} MB (target at most 100), {args.settle} s after the "
              f"load {large.after_rss / 1024:.1f} MB (target under 60)")
    if "inbound" in by and by["inbound"].checks_ms is not None:
        r = by["inbound"]
        print(f"  inbound checks CPU (whole processing): {r.checks_ms:.2f} ms per message")
        if r.filter_ms is not None:
            print(f"    until the hand-off to delivery (filter): {r.filter_ms:.2f} ms per message "
                  f"(target at most 2)")
            print(f"    hand-off and removal of the received files: {r.handoff_ms:.2f} ms per "
                  f"message")
    lost = [r.name for r in results if r.arrived < r.accepted]
    print("no message lost" if not lost else "MESSAGES LOST: " + ", ".join(lost))
    for r in results:
        if r.name == "inbound-kill":
            print(f"  kill run: {len(r.answered)} messages answered 250, {r.ids_missing} of them "
                  f"missing at the sink, {r.ids_duplicated} arrived more than once "
                  f"({r.ids_retried} of those sent again by the client after the kill cut its "
                  f"session short)")


# The single-size workloads beside the mixed corpus: name -> (message size in bytes, messages,
# sessions; None: the --messages and --sessions of the run). Each runs on postfix and inbound.
WORKLOADS = {
    "2k": (2048, None, None),
    "100k": (102400, 500, None),
    "5m": (5 * 1024 * 1024, 120, 10),
    "s1": (None, 600, 1),
    "s100": (None, None, 100),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build/release"))
    parser.add_argument("--messages", type=int, default=2000)
    parser.add_argument("--passes", type=int, default=3)
    parser.add_argument("--sessions", type=int, default=20)
    parser.add_argument("--memory-sessions", type=int, default=100)
    parser.add_argument("--systems", default="sink,postfix,rspamd,inbound,inbound-bayes,"
                        "inbound-clamd,postfix-clamav,outbound")
    parser.add_argument("--workloads", default=",".join(WORKLOADS),
                        help="single-size and session-count workloads, each on postfix and "
                        "inbound (empty: none)")
    parser.add_argument("--settle", type=int, default=10,
                        help="seconds of quiet before the RSS after the load is read")
    parser.add_argument("--kill-run", action="store_true")
    parser.add_argument("--perf", type=int, default=0, help="profile braskgate inbound (seconds)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    parser.add_argument("--sub-queues", type=int, default=4,
                        help="each workload also on braskgate with this ExchSubObjectMax (the "
                        "queues, and so connections, per priority to the internal server; "
                        "1: not)")
    parser.add_argument("--setting", action="append", default=[], metavar="KEY=VALUE",
                        help="a setting added to every braskgate's configuration (repeatable)")
    parser.add_argument("--console", action="store_true",
                        help="braskgate in console mode (every log line also on standard output) "
                        "instead of service mode")
    args = parser.parse_args()
    EXTRA_SETTINGS.extend(args.setting)
    SERVICE_MODE[0] = not args.console
    SUB_QUEUES.append(args.sub_queues)
    systems = args.systems.split(",")
    # The gateway runs in its own home folder, so a relative build folder is made absolute.
    args.build = os.path.abspath(args.build)
    program = os.path.join(args.build, "gateway/braskgate")
    learner = os.path.join(args.build, "bench/brask_bayes_learn")
    LOAD_SINK.append(os.path.join(args.build, "bench/brask_load_sink"))
    for path in (program, learner, LOAD_SINK[0]):
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is missing: cmake --build {args.build} --target braskgate "
                     f"brask_bayes_learn brask_load_sink")
    tools = subprocess.run(["bash", os.path.join(ROOT, "scripts/postfix_tools.sh")],
                           capture_output=True, text=True).stdout.strip()
    if not tools:
        sys.exit("smtp-source and smtp-sink cannot be had (scripts/postfix_tools.sh)")
    folder = tempfile.mkdtemp(prefix="brask-load-")
    os.chmod(folder, 0o777)
    DISK_STAT.append(disk_stat_path(folder))
    started = []
    results = []
    try:
        t = time.monotonic()
        corpus = make_corpus(args.messages)
        sizes = sorted(len(m.data) for m in corpus)
        print(f"corpus: {len(corpus)} messages, median {sizes[len(sizes) // 2]} bytes, "
              f"{sum(m.spam for m in corpus)} spam-like, made in {time.monotonic() - t:.1f} s")
        payloads = [smtp_data(m.data) for m in corpus]
        inbound_work = [(m.sender, "bob@internal.test", p) for m, p in zip(corpus, payloads)]
        outbound_work = [("alice@internal.test", f"carol{m.index % 50}@example.org", p)
                         for m, p in zip(corpus, payloads)]
        training = os.path.join(folder, "training")
        write_training(training, corpus)
        nsd = Nsd(folder)
        started.append(nsd)
        load = open("/proc/loadavg").read().split()[:3]
        none = lambda: []  # noqa: E731

        def learn(home):
            subprocess.run([learner, home, os.path.join(training, "learn.list")], check=True,
                           stdout=subprocess.DEVNULL)

        shared = {}

        def shared_clamd():
            # One clamd for braskgate's scan and Postfix's clamav-milter: the same scanner.
            if "clamd" not in shared:
                shared["clamd"] = Clamd(folder)
                started.append(shared["clamd"])
            return shared["clamd"]

        def run_postfix(name, work, sessions=None, milter=None):
            sink = Sink(tools, folder, "127.0.0.1", name.replace(" ", "-") + "-sink")
            started.append(sink)
            filt = scanner = None
            helpers = none
            if milter == "rspamd":
                filt = Rspamd(folder, nsd.port)
                started.append(filt)
                t = time.monotonic()
                learned = filt.learn(training)
                print(f"   rspamd learned the first half in {time.monotonic() - t:.1f} s: "
                      f"{learned}")
                address = f"inet:127.0.0.1:{filt.milter_port}"
                helpers = lambda: filt.pids() + filt.helper_pids()  # noqa: E731
            elif milter == "clamav":
                clamd = shared_clamd()
                scanner = ClamavMilter(folder, clamd.port)
                started.append(scanner)
                address = f"inet:127.0.0.1:{scanner.port}"
                helpers = lambda: scanner.pids() + clamd.pids()  # noqa: E731
            else:
                address = None
            relay = Postfix(folder, name.replace(" ", "-") + "-relay", sink.port, address)
            started.append(relay)
            results.append(run_system(name, relay.port, sink, work, args, relay.pids, helpers,
                                      sessions=sessions))
            for peer in (relay, filt, scanner, sink):
                if peer:
                    peer.stop()
                    started.remove(peer)

        def run_inbound(name, work, sessions=None, extra=(), clamd=None, perf_seconds=0):
            sink = Sink(tools, folder, "127.0.0.2", name.replace(" ", "-") + "-sink")
            started.append(sink)
            gate = Gateway(program, folder, name.replace(" ", "-"), "127.0.0.2", sink.port,
                           free_port(),
                           inbound_settings(nsd.port, clamd.port if clamd else None) +
                           list(extra), learn)
            started.append(gate)
            perf = None
            if perf_seconds:
                perf = lambda: start_perf(gate, folder, perf_seconds)  # noqa: E731
            results.append(run_system(name, gate.port, sink, work, args, gate.pids,
                                      clamd.pids if clamd else none, perf=perf,
                                      sessions=sessions))
            gate.stop()
            results[-1].checks_ms = gate.checks_cpu_ms(True)
            results[-1].filter_ms, results[-1].handoff_ms = gate.split_cpu_ms()
            started.remove(gate)
            sink.stop()
            started.remove(sink)

        for system in systems:
            print(f"-- {system}", flush=True)
            if system == "sink":
                sink = Sink(tools, folder, "127.0.0.1", "sink")
                started.append(sink)
                results.append(run_system("sink", sink.port, sink, inbound_work, args,
                                          lambda: [sink.proc.pid], none))
            elif system == "postfix":
                run_postfix("postfix", inbound_work)
            elif system == "rspamd":
                run_postfix("rspamd", inbound_work, milter="rspamd")
            elif system == "postfix-clamav":
                run_postfix("postfix-clamav", inbound_work, milter="clamav")
            elif system == "inbound":
                run_inbound("inbound", inbound_work, perf_seconds=args.perf)
            elif system == "inbound-bayes":
                # Bayes on every message, also while messages wait for a processing thread.
                run_inbound("inbound-bayes", inbound_work,
                            extra=["InboundQueueMaxThreadDisableBayes=0"])
            elif system == "inbound-clamd":
                run_inbound("inbound-clamd", inbound_work, clamd=shared_clamd())
            elif system == "outbound":
                sink = Sink(tools, folder, "127.0.0.1", "outbound-sink")
                started.append(sink)
                disclaimer = os.path.join(folder, "disclaimer.txt")
                with open(disclaimer, "wb") as f:
                    f.write(b"-- \r\nExample Ltd, 1 Main Street\r\n")
                key = os.path.join(ROOT, "tests/fixtures/mailformat/dkim_sign/key.pem")
                gate = Gateway(program, folder, "outbound", "127.0.0.1", free_port(), sink.port,
                               [f"NameServerPort={nsd.port}",
                                f"OutboundDisclaimer=*:*:{disclaimer}",
                                f"OutboundDKIMSign=*:*:{key}:bench"])
                started.append(gate)
                results.append(run_system("outbound", gate.port, sink, outbound_work, args,
                                          gate.pids, none))
                gate.stop()
                results[-1].checks_ms = gate.checks_cpu_ms(False)
                started.remove(gate)
        for workload in [w for w in args.workloads.split(",") if w]:
            size, count, sessions = WORKLOADS[workload]
            count = count or args.messages
            if size:
                rng = random.Random(SEED + size)
                data = [sized_message(m, size, rng) for m in corpus[:count]]
            else:
                data = [m.data for m in corpus[:count]]
            work = [(m.sender, "bob@internal.test", smtp_data(d)) for m, d in zip(corpus, data)]
            print(f"-- workload {workload}: {len(work)} messages of "
                  f"{statistics.median(len(d) for d in data) / 1024:.0f} KB (median), "
                  f"{sessions or args.sessions} sessions", flush=True)
            run_postfix(f"postfix {workload}", work, sessions)
            run_inbound(f"inbound {workload}", work, sessions)
            if args.sub_queues > 1:
                # Postfix delivers over up to 20 connections to the one destination by default;
                # braskgate over one per priority unless "ExchSubObjectMax" allows more.
                run_inbound(f"inbound {workload} q{args.sub_queues}", work, sessions,
                            extra=[f"ExchSubObjectMax={args.sub_queues}"])
            if workload == "5m":
                CEILING.append(synced_write_ceiling(folder, size, sessions, 20 * sessions))
        if args.kill_run:
            print("-- inbound-kill", flush=True)
            sink = Sink(tools, folder, "127.0.0.2", "kill-sink", dump=True)
            started.append(sink)
            gate = Gateway(program, folder, "inbound-kill", "127.0.0.2", sink.port, free_port(),
                           inbound_settings(nsd.port), learn)
            started.append(gate)

            def kill_and_restart():
                # In the middle of the pass (half the corpus at the sink): SIGKILL, then a restart
                # on the same folder, whose spool holds what was accepted and not yet delivered.
                half = sink.count() + args.messages // 2
                deadline = time.monotonic() + 300
                while sink.count() < half and time.monotonic() < deadline:
                    time.sleep(0.01)
                gate.kill()
                print(f"   killed braskgate with {sink.count() - sink.base} messages at the sink",
                      flush=True)
                time.sleep(1)
                gate.start()

            once = argparse.Namespace(**vars(args))
            once.passes, once.memory_sessions = 1, 0
            result = run_system("inbound-kill", gate.port, sink, inbound_work, once, gate.pids,
                                none, kill=kill_and_restart)
            # Per Message-ID, so that a duplicate cannot hide a loss: every message answered 250
            # must be at the sink; a second copy is only allowed for a message whose session the
            # kill cut short before the client saw the answer, so that the client sent it again.
            copies = sink.message_ids()
            result.ids_missing = sum(1 for number in result.answered if copies.get(number, 0) == 0)
            duplicated = [number for number, count in copies.items() if count > 1]
            result.ids_duplicated = len(duplicated)
            result.ids_retried = sum(1 for number in duplicated if number in result.retried)
            if result.ids_missing:
                result.note += f" {result.ids_missing} answered 250 and missing at the sink;"
            results.append(result)
            gate.stop()
            started.remove(gate)
        print_results(results, args, " ".join(load))
    finally:
        for peer in reversed(started):
            try:
                peer.stop()
            except Exception as error:  # a peer that is gone already
                print(f"stopping {type(peer).__name__}: {error}", file=sys.stderr)
        if args.keep:
            print("work folder kept:", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def start_perf(gate, folder, seconds):
    """perf record -g on braskgate for at most seconds; returns the function that ends it."""
    data = os.path.join(folder, "perf.data")
    proc = subprocess.Popen(["perf", "record", "-g", "-o", data, "-p", str(gate.proc.pid), "--",
                             "sleep", str(seconds)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)

    def finish():
        proc.send_signal(signal.SIGINT)
        proc.wait()
        report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--stdio",
                                 "--percent-limit", "1.5", "-g", "none"],
                                capture_output=True, text=True).stdout
        print("   perf (braskgate inbound, first pass, self time):")
        for line in report.splitlines():
            if line.strip() and not line.startswith("#"):
                print("     " + line.strip()[:120])
        shutil.copy(data, "/tmp/brask-load-perf.data")

    return finish


if __name__ == "__main__":
    main()
