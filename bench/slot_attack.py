#!/usr/bin/env python3
"""Peers that hold braskgate's inbound slots, measured from outside with the registered settings.

Usage (as root, from anywhere; each run in a network namespace of its own, loopback only):
  bench/slot_attack.py [--program build/release/gateway/braskgate] [--before OTHER_BRASKGATE]
                       [--attacks progress,rate,rotating] [--families ipv4,ipv6]
                       [--seconds 330] [--honest-after 20] [--setting KEY=VALUE ...] [--keep]

braskgate runs from the ready configuration (gateway/program/brask.ini: 100 outside slots,
InboundSMTPStressTimeout 20 s, InboundSMTPStressMinDataRate 4096 B/s, InboundSMTPMaxSessionTime
3600 s; ReverseLookup off, since the namespace has no name server) in a fresh folder, on 127.0.0.1
and ::1. Holders, probes and honest senders connect from addresses of their own: IPv4 from
127.1.0.0/16 (outside 127.0.0.0/24, which counts as local), IPv6 from a /64 each of 2001:db8::/32,
added to the namespace's loopback interface. The attacks (every holder connects again at once when
it is closed, and one second after a refusal):
  progress  21 addresses, each opening up to its share of 10 connections, half a second before
            the next address begins (so the first seven take 10 each before the stress begins and
            the rest 2 each: about 5 sessions an address): EHLO, MAIL, an RCPT every 4 s and a
            tiny message every 30-36 s on the same connection;
  rate      the same addresses and sessions: DATA at 5000 bytes a second that never ends;
  rotating  100 addresses x 1 session: EHLO, MAIL, an RCPT every 4 s, QUIT after 30 s.
  ending    one address (an IPv6 /64: 8 addresses of it), 8 threads as fast as they can: the
            smallest receive buffer, the greeting read, then EHLO, MAIL, 150 RCPT and QUIT in one
            write, nothing read after that, the connection kept open 6 s (then closed);
  ending50  the same from 50 addresses, ending with the junk-command bound instead of QUIT.
            For these two a probe comes every 2 s from the start of the attack (--seconds 45
            is the case of the figures), and the gateway's most threads and descriptors are
            printed.
Honest peers beside the slot rules (each printed with its own figures instead of the probes):
  clients   100 clients from 100 addresses, one connection each at a time: EHLO, one message,
            QUIT, connect again at once; every tenth client pauses a minute after every tenth
            session. Printed: the sessions, and every reply that was not the accepting one.
  callouts  80 busy holders (an RCPT every 4 s, from 80 addresses) keep the table under stress;
            a sender-verification callout (EHLO, MAIL FROM:<>, RCPT, QUIT) and a connect check
            (QUIT after the greeting) each from an address of its own every 10 s.
  relay     a relay keeps 10 connections from one address, each sending 200 KB at 50 KB/s one
            message after another; after --honest-after seconds 60 progress holders arrive (as
            in progress, the first seven with their share before the stress begins).
  relay100  the same relay beside rotating holders from 100 fresh addresses.
  The relay's figures: messages accepted and its connections (on average) before the holders
  and while they hold, messages cut inside their data, and what it heard.
From the start of the attack a probe from a fresh address connects every 10-20 s (seeded) and
QUITs once greeted. After --honest-after seconds three honest senders start from fresh addresses:
a 100-recipient envelope at 0.5 s per recipient, a 3 MB DATA at 10 KB/s, and 30 messages with RSET
on one connection (each retries its connection, not its message, for at most 60 s).
Printed per attack and family: the probes greeted of all, when the first probe was greeted (the
time new peers were kept out from the start), the longest run of refused probes after it, what the
holders heard when closed, and each honest sender's result with its time. With --before, another
build runs every attack beside --program at the same time (each in a namespace of its own), and a
table puts the two side by side.
"""

import argparse
import json
import multiprocessing
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)
SEED = 163

ATTACKS = {
    # addresses, holders per address (each address's share of the 100 slots is 10)
    "progress": (21, 10),
    "rate": (21, 10),
    "rotating": (100, 1),
}
# Sessions that end while their peer reads nothing: (addresses, ending by QUIT).
ENDING = {
    "ending": (1, True),
    "ending50": (50, False),
}
# The honest peers' scenarios: the holders beside them (kind, addresses, holders per address).
HONEST = {
    "clients": None,
    "callouts": ("busy", 80, 1),
    "relay": ("progress", 60, 10),
    "relay100": ("rotating", 100, 1),
}
# Honest peers' addresses lie above the holders'.
HONEST_BASE = 1000


def source_address(family, index):
    """The index-th client address of the family (holders, probes and honest senders alike)."""
    if family == "ipv6":
        return "2001:db8:0:%x::1" % (index + 1)
    return "127.1.%d.%d" % (index // 250, index % 250 + 1)


def server_address(family):
    return "::1" if family == "ipv6" else "127.0.0.1"


def connect(family, source, port, timeout=10):
    kind = socket.AF_INET6 if family == "ipv6" else socket.AF_INET
    s = socket.socket(kind, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect((server_address(family), port))
    return s


class Link:
    """One SMTP client connection with whole-reply reads."""

    def __init__(self, family, source, port, timeout=30):
        self.sock = connect(family, source, port, timeout)
        self.pending = b""

    def reply(self):
        """The last line of the next reply (b"" when the server closed)."""
        while True:
            end = self.pending.find(b"\r\n")
            if end >= 0:
                line = self.pending[:end]
                self.pending = self.pending[end + 2:]
                if len(line) < 4 or line[3:4] != b"-":
                    return line
                continue
            data = self.sock.recv(65536)
            if not data:
                return b""
            self.pending += data

    def ask(self, command):
        self.sock.sendall(command + b"\r\n")
        return self.reply()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Tally:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = {}

    def add(self, key):
        with self.lock:
            self.counts[key] = self.counts.get(key, 0) + 1


def closing_words(line):
    """What a holder heard at its close, without the host name."""
    text = line.decode("latin-1")
    parts = text.split(" ", 3)
    if len(parts) == 4 and parts[0] == "421":
        words = parts[3]
        for figure in "0123456789":
            words = words.replace(figure, "#")
        while "##" in words:
            words = words.replace("##", "#")
        return parts[0] + " " + parts[1] + " " + words
    return text[:60] if text else "(closed without a word)"


def hold(kind, family, source, port, stop, heard, rng):
    """One holder: holds a slot the way of kind until stop is set."""
    recipient = 0
    while not stop.is_set():
        try:
            link = Link(family, source, port)
        except OSError:
            time.sleep(1)
            continue
        try:
            greeting = link.reply()
            if not greeting.startswith(b"220"):
                heard.add("refused: " + closing_words(greeting))
                link.close()
                stop.wait(1)
                continue
            line = link.ask(b"EHLO holder.test")
            line = link.ask(b"MAIL FROM:<holder@ext.test>") if line.startswith(b"250") else line
            started = time.monotonic()
            next_message = started + rng.uniform(30, 36)
            while line.startswith(b"250") and not stop.is_set():
                if kind == "rate":
                    line = link.ask(b"RCPT TO:<r%d@internal.test>" % recipient)
                    recipient += 1
                    if line.startswith(b"250"):
                        line = link.ask(b"DATA")
                    if line.startswith(b"354"):
                        link.sock.sendall(b"Subject: held\r\n\r\n")
                        chunk = (b"x" * 98 + b"\r\n") * 5  # 500 bytes every 100 ms
                        while not stop.is_set():
                            link.sock.sendall(chunk)
                            time.sleep(0.1)
                            if link.pending or _readable(link.sock):
                                line = link.reply()
                                break
                    break
                line = link.ask(b"RCPT TO:<r%d@internal.test>" % recipient)
                recipient += 1
                if not line.startswith(b"250"):
                    break
                if kind == "rotating" and time.monotonic() - started >= 30:
                    link.ask(b"QUIT")
                    line = b""
                    heard.add("quit after 30 s")
                    break
                if kind == "progress" and time.monotonic() >= next_message:
                    line = link.ask(b"DATA")
                    if line.startswith(b"354"):
                        line = link.ask(b"Subject: tiny\r\n\r\ntiny\r\n.")
                    if line.startswith(b"250"):
                        heard.add("message accepted")
                        line = link.ask(b"MAIL FROM:<holder@ext.test>")
                    next_message = time.monotonic() + rng.uniform(30, 36)
                    continue
                stop.wait(4)
            if stop.is_set():
                pass  # the run is over: whatever the holder heard last is no close
            elif line and not line.startswith(b"250"):
                heard.add("closed: " + closing_words(line))
            elif not line and kind != "rotating":
                heard.add("closed: (closed without a word)")
        except OSError as error:
            heard.add("closed: " + type(error).__name__)
        finally:
            link.close()


def _readable(sock):
    import select
    return bool(select.select([sock], [], [], 0)[0])


def probe(family, source, port):
    """True when a new peer from source is greeted; its refusal text otherwise."""
    try:
        link = Link(family, source, port, timeout=15)
    except OSError as error:
        return False, type(error).__name__
    try:
        line = link.reply()
        if line.startswith(b"220"):
            try:
                link.ask(b"QUIT")
            except OSError:
                pass
            return True, ""
        return False, closing_words(line)
    except OSError as error:
        return False, type(error).__name__
    finally:
        link.close()


def record_probe(kind, family, source, port, start, probes):
    """A probe from source now: kept in probes with its time from start, and printed."""
    now = time.monotonic()
    greeted, words = probe(family, source, port)
    probes.append({"at": round(now - start, 1), "greeted": greeted, "heard": words})
    print("%s %s %5.1f s: probe %s" % (kind, family, now - start,
                                       "greeted" if greeted else words),
          file=sys.stderr, flush=True)


def honest_link(family, source, port, deadline):
    """A greeted connection from source, tried again every second until deadline; None."""
    while time.monotonic() < deadline:
        try:
            link = Link(family, source, port, timeout=60)
            if link.reply().startswith(b"220") and link.ask(b"EHLO honest.test").startswith(b"250"):
                return link
            link.close()
        except OSError:
            pass
        time.sleep(1)
    return None


def honest_message(link, recipients, body_sender, recipient_pause=0.0):
    """One message on the link: the first failing step's reply, or None when accepted."""
    line = link.ask(b"MAIL FROM:<alice@ext.test>")
    if not line.startswith(b"250"):
        return b"MAIL: " + line
    for recipient in recipients:
        line = link.ask(b"RCPT TO:<%s>" % recipient)
        if not line.startswith(b"250"):
            return b"RCPT: " + line
        if recipient_pause:
            time.sleep(recipient_pause)
    line = link.ask(b"DATA")
    if not line.startswith(b"354"):
        return b"DATA: " + line
    link.sock.sendall(b"From: alice@ext.test\r\nSubject: honest\r\n\r\n")
    body_sender(link)
    line = link.ask(b"\r\n.")
    return None if line.startswith(b"250") else b"end of data: " + line


def short_body(link):
    link.sock.sendall(b"A short honest message.\r\n")


def paced_body(size, rate):
    def send(link):
        part = (b"y" * 76 + b"\r\n") * (rate // 10 // 78)
        sent = 0
        while sent < size:
            link.sock.sendall(part)
            sent += len(part)
            time.sleep(0.1)
    return send


def run_honest(name, family, source, port, results):
    start = time.monotonic()
    deadline = start + 60
    outcome = "ok"
    link = None
    try:
        link = honest_link(family, source, port, deadline)
        if link is None:
            outcome = "never greeted in 60 s"
        elif name == "100 recipients at 0.5 s":
            failed = honest_message(link, [b"user%d@internal.test" % i for i in range(100)],
                                    short_body, 0.5)
            outcome = failed.decode("latin-1") if failed else "ok"
        elif name == "3 MB at 10 KB/s":
            failed = honest_message(link, [b"someone@internal.test"],
                                    paced_body(3 * 1000 * 1000, 10 * 1024))
            outcome = failed.decode("latin-1") if failed else "ok"
        else:
            for message in range(30):
                failed = honest_message(link, [b"someone@internal.test"], short_body)
                if failed is None:
                    reset = link.ask(b"RSET")
                    failed = None if reset.startswith(b"250") else b"RSET: " + reset
                if failed:
                    outcome = "message %d: %s" % (message + 1, failed.decode("latin-1"))
                    break
        if link is not None and outcome == "ok":
            link.ask(b"QUIT")
    except OSError as error:
        outcome = "connection: " + type(error).__name__
    finally:
        if link is not None:
            link.close()
    results[name] = {"outcome": outcome, "seconds": round(time.monotonic() - start, 1)}


def settings(port, family, extra):
    lines = []
    with open(os.path.join(ROOT, "gateway/program/brask.ini")) as f:
        for line in f.read().splitlines():
            if line.split("=", 1)[0] == "SMTPInboundPort":
                line = "SMTPInboundPort=%d" % port
            lines.append(line)
    lines += ["ReverseLookup=0"]
    if family == "ipv6":
        lines += ["InboundSMTPIPv6=1", 'SMTPIPAddress2="::1":%d::' % port]
    return lines + list(extra)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def greets(family, port):
    try:
        kind = socket.AF_INET6 if family == "ipv6" else socket.AF_INET
        with socket.socket(kind) as s:
            s.settimeout(1)
            s.connect((server_address(family), port))
            return s.recv(3) == b"220"
    except OSError:
        return False


def start_holders(kind, addresses, sessions, family, port, stop, heard, rng, threads):
    """Starts the holders of kind, sessions per address, into threads."""
    for address in range(addresses):
        for _ in range(sessions):
            thread = threading.Thread(target=hold, daemon=True, args=(
                kind, family, source_address(family, address), port, stop, heard,
                random.Random(rng.random())))
            thread.start()
            threads.append(thread)
        if sessions > 1:
            time.sleep(0.5)  # in before the next address begins, as a peer that opens its
            # connections first can: the first ones take their share before the stress


def start_gateway(args, family, kind, addresses):
    """braskgate in a fresh folder inside the namespace, greeting; (process, home, port)."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    if family == "ipv6":
        wanted = list(range(addresses)) + list(range(HONEST_BASE, HONEST_BASE + 300))
        batch = "".join("address add %s/128 dev lo nodad\n" % source_address(family, i)
                        for i in wanted)
        subprocess.run(["ip", "-6", "-batch", "-"], input=batch.encode(), check=True)
    home = tempfile.mkdtemp(prefix="slot-%s-%s-" % (kind, family))
    port = free_port()
    with open(os.path.join(home, "brask.ini"), "w", newline="") as f:
        f.write("\r\n".join(settings(port, family, args.setting)) + "\r\n")
    units = os.path.join(home, "units")
    os.makedirs(units)
    with open(os.path.join(units, "Brask.service"), "w") as f:
        f.write("[Service]\n")
    env = dict(os.environ, BRASK_HOME=home, BRASK_SERVICE="Brask", BRASK_UNIT_DIR=units)
    env.pop("NOTIFY_SOCKET", None)
    gate = subprocess.Popen([args.program], env=env, cwd=home, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 60
    while not greets(family, port) and time.monotonic() < deadline:
        time.sleep(0.2)
    return gate, home, port


def stop_gateway(args, gate, home):
    """Stops braskgate and removes its folder (unless --keep)."""
    gate.terminate()
    try:
        gate.wait(30)
    except subprocess.TimeoutExpired:
        gate.kill()
        gate.wait()
    if not args.keep:
        shutil.rmtree(home, ignore_errors=True)


def ending_source(family, addresses, index):
    """The index-th source of an ending attack: one of 8 addresses of one /64 (IPv6), or one of
    the attack's IPv4 addresses."""
    if family == "ipv6" and addresses == 1:
        return "2001:db8:0:1::%x" % (index % 8 + 1)
    return source_address(family, index % addresses)


def ending_flood(family, addresses, quit, port, stop, results, number):
    """One attacking process: sessions that end unread, as fast as it can; its counts go to
    results at the end."""
    counts = Tally()
    batch = b"EHLO flood.test\r\nMAIL FROM:<flood@ext.test>\r\n"
    batch += b"".join(b"RCPT TO:<user%d@internal.test>\r\n" % i for i in range(150))
    batch += b"QUIT\r\n" if quit else b"RSET\r\n" * 20  # EHLO and 19 RSET reach the bound of 20
    held = []
    index = number
    kind = socket.AF_INET6 if family == "ipv6" else socket.AF_INET
    while not stop.is_set():
        while held and (len(held) >= 1500 or time.monotonic() - held[0][1] > 6):
            held.pop(0)[0].close()
        s = socket.socket(kind, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1)
        s.settimeout(5)
        try:
            s.bind((ending_source(family, addresses, index), 0))
            index += 8
            s.connect((server_address(family), port))
            greeting = b""
            while b"\r\n" not in greeting:
                data = s.recv(512)
                if not data:
                    break
                greeting += data
            if not greeting.startswith(b"220"):
                counts.add("refused: " + closing_words(greeting.split(b"\r\n")[0]))
                s.close()
                continue
            s.sendall(batch)
            counts.add("sessions")
            held.append((s, time.monotonic()))
        except OSError as error:
            counts.add("attack: " + type(error).__name__)
            s.close()
    for s, _ in held:
        s.close()
    results.put(counts.counts)


def entries(folder):
    try:
        return len(os.listdir(folder))
    except OSError:
        return 0


def ending_scenario(args):
    """Sessions that end unread beside a probe every 2 s; prints the result as JSON."""
    family, kind = args.family, args.attack
    addresses, quit = ENDING[kind]
    gate, home, port = start_gateway(args, family, kind, addresses)
    if family == "ipv6":
        batch = "".join("address add 2001:db8:0:1::%x/128 dev lo nodad\n" % i for i in range(2, 9))
        subprocess.run(["ip", "-6", "-batch", "-"], input=batch.encode(), check=True)
    proc = "/proc/%d" % gate.pid
    base = (entries(proc + "/task"), entries(proc + "/fd"))
    most = list(base)
    # Processes, not threads: one interpreter cannot keep up with the gateway.
    stop = multiprocessing.Event()
    results = multiprocessing.Queue()
    threads = [multiprocessing.Process(target=ending_flood, daemon=True,
                                       args=(family, addresses, quit, port, stop, results, n))
               for n in range(8)]
    for thread in threads:
        thread.start()
    probes = []
    start = time.monotonic()
    next_probe, next_source = start + 2, HONEST_BASE
    while time.monotonic() - start < args.seconds:
        most = [max(most[0], entries(proc + "/task")), max(most[1], entries(proc + "/fd"))]
        if time.monotonic() >= next_probe:
            record_probe(kind, family, source_address(family, next_source), port, start, probes)
            next_source += 1
            next_probe += 2
        time.sleep(0.05)
    stop.set()
    heard = {}
    for _ in threads:
        for words, count in results.get(timeout=60).items():
            heard[words] = heard.get(words, 0) + count
    for thread in threads:
        thread.join(timeout=60)
    with open(os.path.join(home, "KQ.LOG"), encoding="latin-1") as log:
        text = log.read()
    stop_gateway(args, gate, home)
    heard["log: Connection overwork dropped"] = text.count("Connection overwork dropped with ")
    heard["log: ending room full"] = text.count("the room of the ending sessions taken")
    heard["gateway threads (before -> most)"] = "%d -> %d" % (base[0], most[0])
    heard["gateway descriptors (before -> most)"] = "%d -> %d" % (base[1], most[1])
    print(json.dumps({"attack": kind, "family": family, "probes": probes, "heard": heard,
                      "honest": {}}))


def inner(args):
    """One attack and family inside the namespace; prints its result as JSON."""
    family, kind = args.family, args.attack
    if kind in HONEST:
        honest_scenario(args)
        return
    if kind in ENDING:
        ending_scenario(args)
        return
    addresses, sessions = ATTACKS[kind]
    gate, home, port = start_gateway(args, family, kind, addresses + args.seconds // 10 + 25)
    stop = threading.Event()
    heard = Tally()
    rng = random.Random(SEED)
    holders = []
    start = time.monotonic()
    start_holders(kind, addresses, sessions, family, port, stop, heard, rng, holders)
    honest = {}
    honest_threads = []
    probes = []
    next_probe = start + rng.uniform(10, 20)
    next_source = addresses + 10
    honest_started = False
    while time.monotonic() - start < args.seconds:
        now = time.monotonic()
        if not honest_started and now - start >= args.honest_after:
            honest_started = True
            for offset, name in enumerate(["100 recipients at 0.5 s", "3 MB at 10 KB/s",
                                           "30 messages with RSET"]):
                thread = threading.Thread(target=run_honest, daemon=True, args=(
                    name, family, source_address(family, addresses + offset), port, honest))
                thread.start()
                honest_threads.append(thread)
        if now >= next_probe:
            record_probe(kind, family, source_address(family, next_source), port, start, probes)
            next_source += 1
            next_probe = now + rng.uniform(10, 20)
        time.sleep(0.2)
    for thread in honest_threads:
        thread.join(timeout=max(0, args.seconds + 400 - (time.monotonic() - start)))
    # The holders stop before the gateway does, so that what the stop cuts is not counted.
    stop.set()
    for thread in holders:
        thread.join(timeout=60)
    stop_gateway(args, gate, home)
    print(json.dumps({"attack": kind, "family": family, "probes": probes,
                      "heard": heard.counts, "honest": honest}))


def words_of(failed):
    """A failed step of honest_message ("STEP: reply") with the reply's figures and host name
    left out."""
    step, _, reply = failed.partition(b": ")
    return step.decode("latin-1") + ": " + closing_words(reply)


def sink(port, stop):
    """The internal mail server: takes every message on 127.0.0.1:port and drops it."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(64)
    server.settimeout(0.5)

    def serve(conn):
        with conn:
            conn.sendall(b"220 sink.test ESMTP\r\n")
            pending, in_data = b"", False
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
                while True:
                    if in_data:
                        end = pending.find(b"\r\n.\r\n")
                        if end < 0:
                            pending = pending[-4:]
                            break
                        pending, in_data = pending[end + 5:], False
                        conn.sendall(b"250 2.0.0 ok\r\n")
                        continue
                    end = pending.find(b"\r\n")
                    if end < 0:
                        break
                    line, pending = pending[:end].upper(), pending[end + 2:]
                    if line.startswith(b"DATA"):
                        in_data = True
                        pending = b"\r\n" + pending  # the data's first line may be "."
                        conn.sendall(b"354 go on\r\n")
                    elif line.startswith(b"QUIT"):
                        conn.sendall(b"221 bye\r\n")
                        return
                    elif line.startswith(b"EHLO"):
                        conn.sendall(b"250-sink.test\r\n250 8BITMIME\r\n")
                    else:
                        conn.sendall(b"250 ok\r\n")

    while not stop.is_set():
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(conn,), daemon=True).start()
    server.close()


def client(family, index, port, stop, peers, counts):
    """One of the 100 clients: one connection at a time, a message each, QUIT, again at once;
    every tenth pauses a minute after every tenth session."""
    source = source_address(family, HONEST_BASE + index)
    rng = random.Random(index)
    session = 0
    while not stop.is_set():
        try:
            link = Link(family, source, port)
        except OSError:
            peers.add("connect failed")
            stop.wait(1)
            continue
        try:
            line = link.reply()
            if not line.startswith(b"220"):
                peers.add("greeting: " + closing_words(line))
                stop.wait(1)
                continue
            counts.add("greeted")
            stop.wait(rng.uniform(0.5, 1))
            line = link.ask(b"EHLO client%d.test" % index)
            stop.wait(rng.uniform(0.5, 1))
            failed = (honest_message(link, [b"user%d@internal.test" % index], short_body)
                      if line.startswith(b"250") else b"EHLO: " + line)
            if failed:
                peers.add(words_of(failed))
                continue
            stop.wait(rng.uniform(0.5, 1))
            line = link.ask(b"QUIT")
            if not line.startswith(b"221"):
                peers.add("QUIT: " + closing_words(line))
            counts.add("sessions")
            session += 1
            if index % 10 == 0 and session % 10 == 0:
                counts.add("pauses of a minute")
                stop.wait(60)
        except OSError as error:
            peers.add("connection: " + type(error).__name__)
        finally:
            link.close()


def check(family, source, port, callout, peers, counts):
    """One callout (EHLO, MAIL FROM:<>, RCPT, QUIT) or connect check (QUIT after the greeting)."""
    what = "callout" if callout else "connect check"
    counts.add(what + "s")
    try:
        link = Link(family, source, port, timeout=60)
    except OSError as error:
        peers.add(what + ": " + type(error).__name__)
        return
    try:
        line = link.reply()
        if not line.startswith(b"220"):
            peers.add(what + " greeting: " + closing_words(line))
            return
        steps = [b"EHLO verifier.test", b"MAIL FROM:<>", b"RCPT TO:<postmaster@internal.test>"]
        for step in steps if callout else []:
            line = link.ask(step)
            if not line.startswith(b"250"):
                peers.add(what + " " + step.split()[0].decode() + ": " + closing_words(line))
                return
        line = link.ask(b"QUIT")
        if line.startswith(b"221"):
            counts.add(what + "s answered")
        else:
            peers.add(what + " QUIT: " + closing_words(line))
    except OSError as error:
        peers.add(what + ": " + type(error).__name__)
    finally:
        link.close()


class RelayState:
    def __init__(self):
        self.lock = threading.Lock()
        self.open = 0
        self.messages = 0


def relay_connection(family, port, stop, state, peers, counts):
    """One of the relay's ten connections: 200 KB at 50 KB/s a message, one after another."""
    source = source_address(family, HONEST_BASE)
    while not stop.is_set():
        try:
            link = Link(family, source, port)
        except OSError:
            stop.wait(1)
            continue
        opened = False
        try:
            line = link.reply()
            if not line.startswith(b"220"):
                peers.add("refused: " + closing_words(line))
                stop.wait(1)
                continue
            with state.lock:
                state.open += 1
            opened = True
            line = link.ask(b"EHLO relay.test")
            while line.startswith(b"250") and not stop.is_set():
                failed = honest_message(link, [b"someone@internal.test"],
                                        paced_body(200 * 1000, 50 * 1024))
                if failed:
                    if failed.startswith(b"end of data"):
                        counts.add("messages cut inside their data")
                    peers.add(words_of(failed))
                    break
                with state.lock:
                    state.messages += 1
                if _readable(link.sock):
                    peers.add("after a message: " + closing_words(link.reply()))
                    break
        except OSError as error:
            counts.add("messages cut inside their data")  # the server closed inside one
            peers.add("connection: " + type(error).__name__)
        finally:
            if opened:
                with state.lock:
                    state.open -= 1
            link.close()


def honest_scenario(args):
    """The honest peers of kind beside their holders inside the namespace; prints the result as
    JSON."""
    family, kind = args.family, args.attack
    holding = HONEST[kind]
    gate, home, port = start_gateway(args, family, kind, holding[1] if holding else 0)
    stop = threading.Event()
    threading.Thread(target=sink, args=(2526, stop), daemon=True).start()
    heard, peers, counts = Tally(), Tally(), Tally()
    rng = random.Random(SEED)
    threads = []
    figures = {}

    def holders():
        start_holders(*holding, family, port, stop, heard, rng, threads)

    start = time.monotonic()
    if kind == "clients":
        for index in range(100):
            thread = threading.Thread(target=client, daemon=True,
                                      args=(family, index, port, stop, peers, counts))
            thread.start()
            threads.append(thread)
        stop.wait(args.seconds)
    elif kind == "callouts":
        holders()
        stop.wait(args.honest_after)
        next_check = time.monotonic()
        while time.monotonic() - start < args.seconds:
            check(family, source_address(family, HONEST_BASE + 1), port, True, peers, counts)
            check(family, source_address(family, HONEST_BASE + 2), port, False, peers, counts)
            next_check += 10
            stop.wait(max(0, next_check - time.monotonic()))
    else:
        state = RelayState()
        for _ in range(10):
            thread = threading.Thread(target=relay_connection, daemon=True,
                                      args=(family, port, stop, state, peers, counts))
            thread.start()
            threads.append(thread)
        samples = {"before": [], "with holders": []}
        messages = {}
        phase_start = time.monotonic()
        phase = "before"
        while time.monotonic() - start < args.seconds:
            if phase == "before" and time.monotonic() - start >= args.honest_after:
                with state.lock:
                    messages[phase] = (state.messages, time.monotonic() - phase_start)
                phase, phase_start = "with holders", time.monotonic()
                with state.lock:
                    base = state.messages
                threading.Thread(target=holders, daemon=True).start()
            with state.lock:
                samples[phase].append(state.open)
                if len(samples[phase]) % 10 == 0:
                    print("%s %s %5.1f s: relay %d connections, %d messages" % (
                        kind, family, time.monotonic() - start, state.open, state.messages),
                        file=sys.stderr, flush=True)
            stop.wait(1)
        with state.lock:
            messages[phase] = (state.messages - base, time.monotonic() - phase_start)
        for name, taken in samples.items():
            count, seconds = messages.get(name, (0, 1))
            figures["relay " + name] = "%.2f messages/s, %.1f connections on average" % (
                count / seconds, sum(taken) / max(1, len(taken)))
    # The peers end what they are doing before the gateway stops, so that nothing the stop cuts
    # counts against the gateway.
    stop.set()
    for thread in threads:
        thread.join(timeout=60)
    stop_gateway(args, gate, home)
    figures.update(counts.counts)
    print(json.dumps({"attack": kind, "family": family, "figures": figures,
                      "heard": heard.counts, "peers": peers.counts}))


def honest_summary(result):
    lines = ["%s %s:" % (result["attack"], result["family"])]
    for name, value in result["figures"].items():
        lines.append("  %-36s %s" % (name, value))
    for words, count in sorted(result["peers"].items(), key=lambda item: -item[1]):
        lines.append("  honest peers heard %6d x %s" % (count, words))
    for words, count in sorted(result["heard"].items(), key=lambda item: -item[1]):
        lines.append("  holders %6d x %s" % (count, words))
    return "\n".join(lines)


def probe_figures(result):
    """The probes greeted, all probes, when the first was greeted (None: never) and the longest
    run of refused probes after it."""
    probes = result["probes"]
    greeted = [p for p in probes if p["greeted"]]
    longest, run, after_first = 0, 0, False
    for p in probes:
        after_first = after_first or p["greeted"]
        if after_first:
            run = 0 if p["greeted"] else run + 1
            longest = max(longest, run)
    return len(greeted), len(probes), greeted[0]["at"] if greeted else None, longest


def summary(result):
    if "figures" in result:
        return honest_summary(result)
    probes = result["probes"]
    greeted, total, first, longest = probe_figures(result)
    refusals = sorted({p["heard"] for p in probes if not p["greeted"]})
    lines = ["%s %s: %d of %d probes greeted; first greeted at %s; longest run of refused "
             "probes after it: %d" % (result["attack"], result["family"], greeted, total,
                                      "%s s" % first if first is not None else "never", longest)]
    for words in refusals:
        lines.append("  probes heard: " + words)
    for words, count in sorted(result["heard"].items(), key=lambda item: -item[1] if isinstance(item[1], int) else 0):
        lines.append("  %s %6s x %s" % ("attack" if result["attack"] in ENDING else "holders",
                                        count, words))
    for name, outcome in result["honest"].items():
        lines.append("  honest %-24s %s after %s s" % (name, outcome["outcome"],
                                                       outcome["seconds"]))
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/release/gateway/braskgate"))
    parser.add_argument("--before", help="another braskgate to run beside --program")
    parser.add_argument("--attacks", default="progress,rate,rotating")
    parser.add_argument("--families", default="ipv4,ipv6")
    parser.add_argument("--seconds", type=int, default=330)
    parser.add_argument("--honest-after", type=int, default=20)
    parser.add_argument("--setting", action="append", default=[])
    parser.add_argument("--keep", action="store_true", help="keep the gateways' folders")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--attack", help=argparse.SUPPRESS)
    parser.add_argument("--family", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    if args.inner:
        inner(args)
        return
    # Every run at once, each in a namespace of its own: the holders are mostly idle.
    programs = [("after", args.program)]
    if args.before:
        programs.insert(0, ("before", os.path.abspath(args.before)))
    runs = []
    for kind in args.attacks.split(","):
        for family in args.families.split(","):
            for label, program in programs:
                command = ["unshare", "-n", sys.executable, os.path.abspath(__file__), "--inner",
                           "--attack", kind, "--family", family, "--program", program,
                           "--seconds", str(args.seconds), "--honest-after",
                           str(args.honest_after)]
                for setting in args.setting:
                    command += ["--setting", setting]
                if args.keep:
                    command.append("--keep")
                runs.append((label, kind, family,
                             subprocess.Popen(command, stdout=subprocess.PIPE, text=True)))
    results = {}
    for label, kind, family, run in runs:
        out, _ = run.communicate()
        try:
            result = json.loads(out.strip().splitlines()[-1])
        except (ValueError, IndexError):
            print("%s: a run failed: %s" % (label, out), flush=True)
            continue
        results[(label, kind, family)] = result
        print(("%s: " % label if args.before else "") + summary(result), flush=True)
    if args.before:
        print(comparison(results, args.attacks.split(","), args.families.split(",")))


def honest_comparison(results, kind, family):
    """The figures and what the honest peers heard, before and after, one row each."""
    sides = [results.get((label, kind, family)) for label in ("before", "after")]
    rows = []
    for side in sides:
        for name in (side or {}).get("figures", {}):
            if name not in rows:
                rows.append(name)
    lines = ["%-24s |" % (kind + " " + family)]
    for name in rows:
        cells = [str(side["figures"].get(name, "-")) if side else "(failed)" for side in sides]
        lines.append("  %-22s | %-44s | %s" % (name[:22], cells[0][:44], cells[1]))
    heard = []
    for side in sides:
        for words in (side or {}).get("peers", {}):
            if words not in heard:
                heard.append(words)
    if heard:
        lines.append("  what the honest peers heard (before | after):")
    for words in heard:
        cells = [str(side["peers"].get(words, 0)) if side else "-" for side in sides]
        lines.append("  %7s | %7s  %s" % (cells[0], cells[1], words))
    return lines


def kept_out(result):
    """The probes greeted of all, when the first was greeted and the longest refused run after."""
    greeted, total, first, longest = probe_figures(result)
    return "%d/%d greeted, first at %s, %d refused after" % (
        greeted, total, "%s s" % first if first is not None else "never", longest)


def comparison(results, attacks, families):
    """The table of before and after per attack and family, and the honest senders' results."""
    lines = ["", "%-24s | %-44s | %s" % ("attack", "before", "after")]
    for kind in attacks:
        for family in families:
            if kind in HONEST:
                lines += honest_comparison(results, kind, family)
                continue
            cells = []
            for label in ("before", "after"):
                result = results.get((label, kind, family))
                cells.append(kept_out(result) if result else "(failed)")
            lines.append("%-24s | %-44s | %s" % (kind + " " + family, cells[0], cells[1]))
            for name in [] if kind in ENDING else ("100 recipients at 0.5 s", "3 MB at 10 KB/s", "30 messages with RSET"):
                cells = []
                for label in ("before", "after"):
                    result = results.get((label, kind, family))
                    honest = result["honest"].get(name) if result else None
                    cells.append("%s (%s s)" % (honest["outcome"][:36], honest["seconds"])
                                 if honest else "-")
                lines.append("  %-22s | %-44s | %s" % (name, cells[0], cells[1]))
    return "\n".join(lines)

if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
