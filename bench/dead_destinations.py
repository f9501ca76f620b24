#!/usr/bin/env python3
"""Outbound delivery by MX beside dead destinations, at the registered settings.

Usage (as root, from anywhere; each run in a network namespace of its own, no traffic leaves it):
  bench/dead_destinations.py [--program build/release/gateway/braskgate] [--before OTHER_BRASKGATE]
                             [--scenarios silent,dropping] [--minutes M] [--grace 60] [--ttl 0]
                             [--setting KEY=VALUE ...] [--keep] [--json FILE]

braskgate runs from the ready configuration (gateway/program/brask.ini) in a fresh folder, but
delivers to the Internet by MX ("OutboundSMTPSendTyp=1"; the ready file's 0 sends everything
through the smart host) and asks a private name server on 127.0.0.1 ("NameServer", as in the
ready file, and "NameServerPort=53" inside the namespace). Everything else keeps its registered
value: OutboundSMTPMaxConnections 100, OutboundSMTPConcurrentConnections 10,
OutboundSMTPTimeout_COMMAND 300, SMTPOutboundNormalNextTry 1800, SMTPOutboundPort 25; the SMTP
client waits at most 300 s for a greeting and for a connection, and the kernel gives up an
unanswered connection request after about 2 minutes (tcp_syn_retries 6). Mail enters from
127.0.0.1 (the internal mail server's side, so it may go to any domain) and goes to domains of
their own, each with an MX record naming a host of its own whose address (from 198.18.0.0/15,
on the namespace's loopback interface; the gateway takes an MX on 127.0.0.1 for itself) answers
on port 25 or does not:
  works.test       198.18.0.1: a sink that answers at once and records each message's Message-ID
                   and arrival time (the working domain);
  refuseNNN.test   198.18.1.N: nothing listens, so every connection is refused (RST);
  silentNNN.test   198.18.2.N: a listener that accepts every connection, never greets and keeps
                   it open until the gateway closes it;
  dropNNN.test     198.18.3.N: connection requests are dropped (no SYN is answered): a listener
                   with a backlog of 0 whose accept queue is filled by one connection of the bench
                   that is never accepted, so the kernel drops every further SYN (checked at the
                   start: a connection to each must not complete within a second).
The scenarios (each with its own namespace, gateway and peers; all at once):
  silent    200 dead domains: 150 refusing, 50 silent; 25 minutes;
  dropping  150 dead domains whose hosts drop connection requests; 12 minutes.
In both, three messages to each dead domain at the start (over 10 sessions), then one message
every 2 s to the dead domains in turn and, from the start on and 1 s after it, one message every
2 s to the working domain (each on a connection of its own). --minutes sets the length of every
scenario given (2 tries the script quickly). After the last message the bench waits up to
--grace seconds for the working domain's messages still missing (what arrives later counts as
missing), then stops the gateway.
Counted (each where it happens, not from the gateway's own account):
  working domain   messages sent, answered 250, delivered (at the sink, by Message-ID), missing
                   and delivered twice; the time from each 250 to the arrival at the sink, as
                   median and max per minute (by the minute of the 250), per 5-minute window and
                   from minute 6 on;
  connection tries to the dead domains: the SYNs to their port 25, counted by a packet socket on
                   the namespace's loopback interface (a retransmitted SYN, same source port and
                   sequence number, counts once), per kind of host and per minute; beside them the
                   gateway's log lines "Connecting with <host>" for those hosts, as a cross-check;
  silent hosts     the connections their listeners accepted and the most held open at once;
  DNS questions    per dead domain and its MX host name, counted by the private name server (a
                   small UDP responder in the bench). Its records have a TTL of --ttl seconds
                   (default 0: the gateway keeps no answer, so every lookup it makes is asked and
                   counted);
  outbound connections in use: the gateway's TCP connections to port 25 (SYN sent, established
                   or closed by the peer), read from /proc/net/tcp every second, most per minute.
The verdict line says whether the working domain's mail went from minute 6 on within 5 s of its
250 and every message answered 250 arrived once. With --before, another build runs every
scenario beside --program at the same time (each in a namespace of its own), and the table puts
the two side by side. --keep keeps the gateways' folders (KQ.LOG, spool) and prints where;
--json writes every run's figures (each message's times included) into a file.
"""

import argparse
import ctypes
import json
import os
import re
import resource
import selectors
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

from slot_attack import Link  # an SMTP client connection with whole-reply reads

BENCH = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH)

# Dead hosts per kind and the default minutes of each scenario.
SCENARIOS = {
    "silent": ({"refuse": 150, "silent": 50}, 25),
    "dropping": ({"drop": 150}, 12),
}
KINDS = ("refuse", "silent", "drop")
# The third octet of each kind's host addresses (198.18.<octet>.<n>), the working host's too.
OCTETS = {"works": 0, "refuse": 1, "silent": 2, "drop": 3}
WORKING_DOMAIN = "works.test"
GATEWAY_PORT = 2525
INTERNAL_PORT = 2526
SMTP_PORT = 25
START_MESSAGES = 3  # to each dead domain at the start
START_SESSIONS = 10
EVERY = 2.0  # seconds between two messages of a stream
TARGET_SECONDS = 5.0  # the working domain's latency from minute 6 on
# Gateway connection states counted as in use: established, SYN sent, closed by the peer.
IN_USE_STATES = {"01", "02", "08"}


def domain_name(kind, index):
    return WORKING_DOMAIN if kind == "works" else "%s%03d.test" % (kind, index + 1)


def host_address(kind, index):
    return "198.18.%d.%d" % (OCTETS[kind], index + 1)


class Zone:
    """The domains of a scenario: domain -> (kind, address), and the MX host names."""

    def __init__(self, counts):
        self.domains = {WORKING_DOMAIN: ("works", host_address("works", 0))}
        for kind, count in counts.items():
            for index in range(count):
                self.domains[domain_name(kind, index)] = (kind, host_address(kind, index))
        self.hosts = {"mx." + domain: entry for domain, entry in self.domains.items()}
        self.kind_of_address = {address: kind for kind, address in self.domains.values()}

    def kind_of_name(self, name):
        entry = self.domains.get(name) or self.hosts.get(name)
        return entry[0] if entry else None

    def dead(self, kind):
        return sorted(d for d, (k, _) in self.domains.items() if k == kind)


# ---------------------------------------------------------------------------------------------
# The name server.


def encode_name(name):
    return b"".join(bytes([len(part)]) + part.encode() for part in name.split(".")) + b"\0"


def record(owner, rtype, ttl, data):
    return owner + struct.pack(">HHIH", rtype, 1, ttl, len(data)) + data


def dns_answer(query, zone, ttl, counts, lock):
    """The response to one UDP query (None for what is no query), counting its question."""
    if len(query) < 17:
        return None
    qid, flags, questions = struct.unpack(">HHH", query[:6])
    if flags & 0x8000 or questions != 1:
        return None
    labels, pos = [], 12
    while pos < len(query) and query[pos] != 0:
        length = query[pos]
        if length & 0xC0:
            return None
        labels.append(query[pos + 1:pos + 1 + length])
        pos += 1 + length
    if pos + 5 > len(query):
        return None
    qtype = struct.unpack(">H", query[pos + 1:pos + 3])[0]
    question = query[12:pos + 5]
    name = b".".join(labels).decode("ascii", "replace").lower()
    with lock:
        counts[(name, qtype)] = counts.get((name, qtype), 0) + 1
    answers, additional, rcode = [], [], 0
    pointer = b"\xc0\x0c"
    if name in zone.domains:
        if qtype in (15, 255):  # MX, ANY
            exchanger = encode_name("mx." + name)
            answers.append(record(pointer, 15, ttl, struct.pack(">H", 10) + exchanger))
            additional.append(record(exchanger, 1, ttl,
                                     socket.inet_aton(zone.domains[name][1])))
    elif name in zone.hosts:
        if qtype in (1, 255):  # A, ANY
            answers.append(record(pointer, 1, ttl, socket.inet_aton(zone.hosts[name][1])))
    else:
        rcode = 3
    header = struct.pack(">HHHHHH", qid, 0x8480 | (flags & 0x0100) | rcode, 1, len(answers), 0,
                         len(additional))
    return header + question + b"".join(answers) + b"".join(additional)


def name_server(zone, ttl, stop, counts, lock):
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", 53))
    server.settimeout(0.5)
    while not stop.is_set():
        try:
            query, peer = server.recvfrom(4096)
        except socket.timeout:
            continue
        response = dns_answer(query, zone, ttl, counts, lock)
        if response:
            server.sendto(response, peer)
    server.close()


# ---------------------------------------------------------------------------------------------
# The peers on port 25 and the internal mail server.


class Sink:
    """An SMTP server that answers at once and records each message's Message-ID and arrival
    (time.monotonic() when its data ended)."""

    def __init__(self, address, port, stop):
        self.arrivals = []
        self.lock = threading.Lock()
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind((address, port))
        self.server.listen(128)
        self.server.settimeout(0.5)
        self.stop = stop
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while not self.stop.is_set():
            try:
                conn, _ = self.server.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()
        self.server.close()

    def serve(self, conn):
        with conn, conn.makefile("rb") as lines:
            conn.sendall(b"220 sink.test ESMTP\r\n")
            for line in lines:
                verb = line[:4].upper()
                if verb == b"DATA":
                    conn.sendall(b"354 go on\r\n")
                    message_id, in_header = None, True
                    for data in lines:
                        if data == b".\r\n":
                            break
                        if data == b"\r\n":
                            in_header = False
                        elif in_header and data.lower().startswith(b"message-id:"):
                            message_id = data[11:].strip().decode("latin-1")
                    with self.lock:
                        self.arrivals.append((message_id, time.monotonic()))
                    conn.sendall(b"250 2.0.0 ok\r\n")
                elif verb == b"QUIT":
                    conn.sendall(b"221 bye\r\n")
                    return
                elif verb in (b"EHLO", b"HELO"):
                    conn.sendall(b"250-sink.test\r\n250 8BITMIME\r\n")
                else:
                    conn.sendall(b"250 ok\r\n")


class SilentHosts:
    """Listeners that accept every connection, never greet and hold it until the peer closes."""

    def __init__(self, addresses, stop):
        self.accepted = {address: 0 for address in addresses}
        self.open = 0
        self.most_open = 0
        self.minute_most = {}
        self.start = None
        self.lock = threading.Lock()
        self.selector = selectors.DefaultSelector()
        for address in addresses:
            listener = socket.socket()
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((address, SMTP_PORT))
            listener.listen(256)
            listener.setblocking(False)
            self.selector.register(listener, selectors.EVENT_READ, ("listen", address))
        self.stop = stop
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while not self.stop.is_set():
            for key, _ in self.selector.select(0.5):
                what, address = key.data
                if what == "listen":
                    try:
                        conn, _ = key.fileobj.accept()
                    except OSError:
                        continue
                    conn.setblocking(False)
                    self.selector.register(conn, selectors.EVENT_READ, ("held", address))
                    with self.lock:
                        self.accepted[address] += 1
                        self.open += 1
                        self.most_open = max(self.most_open, self.open)
                        self.note_open()
                    continue
                try:
                    data = key.fileobj.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    self.selector.unregister(key.fileobj)
                    key.fileobj.close()
                    with self.lock:
                        self.open -= 1

    def note_open(self):
        """Keeps the most connections open in the current minute (under the lock)."""
        if self.start is not None:
            minute = int((time.monotonic() - self.start) // 60)
            self.minute_most[minute] = max(self.minute_most.get(minute, 0), self.open)


def dropping_hosts(addresses):
    """Listeners whose accept queue (backlog 0) holds one connection that is never accepted, so
    that the kernel drops every further SYN; the sockets, to be kept. Checks that a connection
    to each host does not complete within a second."""
    kept = []
    for address in addresses:
        listener = socket.socket()
        listener.bind((address, SMTP_PORT))
        listener.listen(0)
        filler = socket.socket()
        filler.connect((address, SMTP_PORT))
        kept += [listener, filler]
    probes = []
    for address in addresses:
        probe = socket.socket()
        probe.setblocking(False)
        try:
            probe.connect((address, SMTP_PORT))
        except BlockingIOError:
            pass
        probes.append(probe)
    time.sleep(1)
    selector = selectors.DefaultSelector()
    for probe in probes:
        selector.register(probe, selectors.EVENT_WRITE)
    answered = len(selector.select(0))
    for probe in probes:
        probe.close()
    if answered:
        raise RuntimeError("%d of the dropping hosts answered a connection request" % answered)
    return kept


# A classic BPF program for the packet socket: IPv4 TCP to port 25 with SYN set and ACK clear
# (code, jump if true, jump if false, k), so that the bench reads only connection requests.
SO_ATTACH_FILTER = 26
SYN_FILTER = [
    (0x28, 0, 0, 12),  # ldh [12]: the frame's type
    (0x15, 0, 11, 0x0800),  # IPv4, else drop
    (0x30, 0, 0, 23),  # ldb [23]: the protocol
    (0x15, 0, 9, 6),  # TCP, else drop
    (0x28, 0, 0, 20),  # ldh [20]: the fragment offset
    (0x45, 7, 0, 0x1FFF),  # a later fragment: drop
    (0xB1, 0, 0, 14),  # ldxb 4*([14]&0xf): the IP header's length
    (0x48, 0, 0, 16),  # ldh [x+16]: the destination port
    (0x15, 0, 4, SMTP_PORT),  # port 25, else drop
    (0x50, 0, 0, 27),  # ldb [x+27]: the TCP flags
    (0x54, 0, 0, 0x12),  # SYN and ACK
    (0x15, 0, 1, 0x02),  # SYN alone, else drop
    (0x06, 0, 0, 256),  # take 256 bytes
    (0x06, 0, 0, 0),  # drop
]


class SynCounter:
    """Connection requests to port 25 of the dead hosts, seen on the loopback interface: each
    SYN (without ACK) once per source address, source port and sequence number."""

    def __init__(self, zone, stop, start):
        self.zone, self.stop, self.start = zone, stop, start
        self.seen = set()
        self.per_host = {}
        self.per_minute = {}
        self.packets = {}
        self.lock = threading.Lock()
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0003))
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        program = ctypes.create_string_buffer(b"".join(struct.pack("HBBI", *i) for i in SYN_FILTER))
        self.sock.setsockopt(socket.SOL_SOCKET, SO_ATTACH_FILTER,
                             struct.pack("HL", len(SYN_FILTER), ctypes.addressof(program)))
        self.sock.bind(("lo", 0))
        self.sock.settimeout(0.5)
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while not self.stop.is_set():
            try:
                frame, where = self.sock.recvfrom(256)
            except socket.timeout:
                continue
            if where[2] == socket.PACKET_OUTGOING or frame[12:14] != b"\x08\x00":
                continue  # each packet on lo is seen going out and coming in: count it once
            header = (frame[14] & 0x0F) * 4
            if frame[23] != 6 or len(frame) < 14 + header + 14:
                continue
            tcp = 14 + header
            port = struct.unpack(">H", frame[tcp + 2:tcp + 4])[0]
            flags = frame[tcp + 13]
            if port != SMTP_PORT or not flags & 0x02 or flags & 0x10:
                continue
            destination = socket.inet_ntoa(frame[30:34])
            kind = self.zone.kind_of_address.get(destination)
            if kind is None or kind == "works":
                continue
            key = (frame[26:30], frame[tcp:tcp + 2], frame[30:34], frame[tcp + 4:tcp + 8])
            minute = int((time.monotonic() - self.start) // 60)
            with self.lock:
                self.packets[kind] = self.packets.get(kind, 0) + 1
                if key in self.seen:
                    continue
                self.seen.add(key)
                self.per_host[destination] = self.per_host.get(destination, 0) + 1
                counts = self.per_minute.setdefault(minute, {})
                counts[kind] = counts.get(kind, 0) + 1


def outbound_in_use(zone):
    """The remote addresses of the gateway's TCP connections to port 25 that are in use (see
    IN_USE_STATES). The bench's own connections that fill the dropping hosts' accept queues are
    the only established ones to those hosts."""
    found = []
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            remote, state = fields[2], fields[3]
            if not remote.endswith(":0019") or state not in IN_USE_STATES:
                continue
            address = socket.inet_ntoa(struct.pack("<I", int(remote[:8], 16)))
            if state == "01" and zone.kind_of_address.get(address) == "drop":
                continue
            found.append(address)
    return found


# ---------------------------------------------------------------------------------------------
# The gateway and its mail.


def settings(extra):
    """The ready configuration delivering by MX and asking the private name server, with extra
    ("KEY=VALUE") replacing a key of the file or added."""
    overrides = {"OutboundSMTPSendTyp": "1", "NameServer": "127.0.0.1", "NameServerPort": "53",
                 "SMTPInboundPort": str(GATEWAY_PORT), "ExchOutboundPort": str(INTERNAL_PORT)}
    for setting in extra:
        key, _, value = setting.partition("=")
        overrides[key] = value
    lines = []
    with open(os.path.join(ROOT, "gateway/program/brask.ini")) as f:
        for line in f.read().splitlines():
            key = line.split("=", 1)[0]
            if key in overrides:
                line = "%s=%s" % (key, overrides.pop(key))
            lines.append(line)
    return lines + ["%s=%s" % item for item in overrides.items()]


def greets(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1) as s:
            return s.recv(3) == b"220"
    except OSError:
        return False


def start_gateway(args, scenario):
    home = tempfile.mkdtemp(prefix="dead-%s-" % scenario)
    with open(os.path.join(home, "brask.ini"), "w", newline="") as f:
        f.write("\r\n".join(settings(args.setting)) + "\r\n")
    os.chmod(os.path.join(home, "brask.ini"), 0o600)
    units = os.path.join(home, "units")
    os.makedirs(units)
    with open(os.path.join(units, "Brask.service"), "w") as f:
        f.write("[Service]\n")
    env = dict(os.environ, BRASK_HOME=home, BRASK_SERVICE="Brask", BRASK_UNIT_DIR=units)
    env.pop("NOTIFY_SOCKET", None)
    gate = subprocess.Popen([args.program], env=env, cwd=home,
                            stdout=open(os.path.join(home, "stdout.txt"), "wb"),
                            stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 60
    while not greets(GATEWAY_PORT):
        if time.monotonic() > deadline or gate.poll() is not None:
            raise RuntimeError("braskgate did not start: see " + home)
        time.sleep(0.2)
    return gate, home


def stop_gateway(gate):
    gate.terminate()
    try:
        gate.wait(60)
    except subprocess.TimeoutExpired:
        gate.kill()
        gate.wait()


def connecting_lines(home, zone):
    """The log's "Connecting with <host>" lines per kind of host (the daily logs, else KQ.LOG)."""
    names = sorted(n for n in os.listdir(home) if re.fullmatch(r"KQ\d{6}\.LOG", n.upper()))
    counts = {}
    for name in names or ["KQ.LOG"]:
        try:
            with open(os.path.join(home, name), encoding="latin-1") as log:
                text = log.read()
        except OSError:
            continue
        for match in re.finditer(r"Connecting with ([^\s\[\]()]+)(?:\s*[\[(]([\d.]+)[\])])?",
                                 text):
            kind = zone.kind_of_name(match.group(1).lower().rstrip("."))
            if kind is None and match.group(2):
                kind = zone.kind_of_address.get(match.group(2))
            if kind is None:
                kind = zone.kind_of_address.get(match.group(1))
            counts[kind or "other"] = counts.get(kind or "other", 0) + 1
    return counts


class Client(Link):
    """One SMTP session to the gateway from 127.0.0.1, greeted and past EHLO."""

    def __init__(self):
        super().__init__("ipv4", "127.0.0.1", GATEWAY_PORT, timeout=120)
        try:
            if not (self.reply().startswith(b"220") and
                    self.ask(b"EHLO internal.test").startswith(b"250")):
                raise OSError("not greeted")
        except OSError:
            self.close()
            raise

    def send(self, recipient, message_id):
        """One message; True when it was answered 250."""
        if not self.ask(b"MAIL FROM:<bob@internal.test>").startswith(b"250"):
            return False
        if not self.ask(b"RCPT TO:<%s>" % recipient.encode()).startswith(b"250"):
            self.ask(b"RSET")
            return False
        if not self.ask(b"DATA").startswith(b"354"):
            return False
        text = ("From: bob@internal.test\r\nTo: %s\r\nSubject: delivery by MX\r\n"
                "Message-ID: %s\r\n\r\nA short message.\r\n." % (recipient, message_id))
        return self.ask(text.encode()).startswith(b"250")

    def quit(self):
        try:
            self.ask(b"QUIT")
        except OSError:
            pass
        self.close()


def send_alone(recipient, message_id):
    """One message on a connection of its own; the time of its 250, or None."""
    try:
        client = Client()
    except OSError:
        return None
    try:
        return time.monotonic() if client.send(recipient, message_id) else None
    except OSError:
        return None
    finally:
        client.quit()


def send_start(jobs):
    """The messages of jobs over START_SESSIONS sessions; how many were answered 250."""
    lock = threading.Lock()
    accepted = [0]

    def session():
        client = None
        while True:
            with lock:
                if not jobs:
                    break
                recipient, message_id = jobs.pop(0)
            for _ in range(3):
                try:
                    client = client or Client()
                    if client.send(recipient, message_id):
                        with lock:
                            accepted[0] += 1
                    break
                except OSError:
                    if client:
                        client.close()
                    client = None
        if client:
            client.quit()

    threads = [threading.Thread(target=session) for _ in range(START_SESSIONS)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return accepted[0]


def inner(args):
    """One scenario inside its namespace; prints its result as JSON."""
    scenario = args.scenario
    counts, default_minutes = SCENARIOS[scenario]
    minutes = args.minutes if args.minutes else default_minutes
    zone = Zone(counts)
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 8192)), hard))
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    batch = "".join("address add %s/32 dev lo\n" % address
                    for _, address in zone.domains.values())
    subprocess.run(["ip", "-batch", "-"], input=batch.encode(), check=True)

    stop = threading.Event()
    questions, question_lock = {}, threading.Lock()
    threading.Thread(target=name_server, args=(zone, args.ttl, stop, questions, question_lock),
                     daemon=True).start()
    sink = Sink(host_address("works", 0), SMTP_PORT, stop)
    internal = Sink("127.0.0.1", INTERNAL_PORT, stop)
    silent = SilentHosts([host_address("silent", i) for i in range(counts.get("silent", 0))],
                         stop)
    kept = dropping_hosts([host_address("drop", i) for i in range(counts.get("drop", 0))])
    gate, home = start_gateway(args, scenario)
    start = time.monotonic()
    silent.start = start
    syns = SynCounter(zone, stop, start)
    in_use = {}
    sampling = threading.Event()

    def sample():
        while not sampling.is_set():
            minute = int((time.monotonic() - start) // 60)
            taken = len(outbound_in_use(zone))
            most, total, samples = in_use.get(minute, (0, 0, 0))
            in_use[minute] = (max(most, taken), total + taken, samples + 1)
            with silent.lock:
                silent.note_open()
            sampling.wait(1)

    threading.Thread(target=sample, daemon=True).start()

    dead = [d for kind in KINDS for d in zone.dead(kind)]
    sent = {"dead": 0, "dead answered": 0}
    working = {}  # Message-ID -> seconds from the start to its 250 (None: not answered)
    jobs = [("user@" + d, "<start-%d-%s@internal.test>" % (r, d))
            for r in range(START_MESSAGES) for d in dead]
    sent["dead"] += len(jobs)
    started = []
    starter = threading.Thread(target=lambda: started.append(send_start(jobs)), daemon=True)
    starter.start()

    def working_stream():
        number = 0
        while not stop.is_set():
            due = start + 1 + number * EVERY
            if due > start + minutes * 60:
                return
            stop.wait(max(0, due - time.monotonic()))
            message_id = "<work-%d@internal.test>" % number
            answered = send_alone("someone@" + WORKING_DOMAIN, message_id)
            working[message_id] = None if answered is None else answered - start
            number += 1

    worker = threading.Thread(target=working_stream, daemon=True)
    worker.start()
    number = 1
    last_report = 0
    while dead:
        due = start + number * EVERY
        if due > start + minutes * 60:
            break
        while time.monotonic() < due:
            time.sleep(min(0.2, max(0, due - time.monotonic())))
            elapsed = int((time.monotonic() - start) // 60)
            if elapsed > last_report:
                last_report = elapsed
                progress(scenario, args.label, elapsed, working, sink, syns, silent, in_use)
        domain = dead[(number - 1) % len(dead)]
        sent["dead"] += 1
        if send_alone("user@" + domain, "<dead-%d@internal.test>" % number):
            sent["dead answered"] += 1
        number += 1
    worker.join()
    starter.join()
    sent["dead answered"] += sum(started)
    # The working domain's messages still missing get --grace seconds more.
    deadline = time.monotonic() + args.grace
    while time.monotonic() < deadline:
        with sink.lock:
            arrived = {message_id for message_id, _ in sink.arrivals}
        if all(m in arrived for m, t in working.items() if t is not None):
            break
        time.sleep(0.5)
    progress(scenario, args.label, int((time.monotonic() - start) // 60), working, sink, syns,
             silent, in_use)
    with sink.lock:
        taken = list(sink.arrivals)  # what the stop of the gateway may add does not count
    sampling.set()
    stop_gateway(gate)
    log_counts = connecting_lines(home, zone)
    stop.set()
    for sock in kept:
        sock.close()
    if args.keep:
        print("%s %s: the gateway's folder is kept: %s" % (scenario, args.label, home),
              file=sys.stderr, flush=True)
    else:
        shutil.rmtree(home, ignore_errors=True)

    arrivals = {}
    for message_id, at in taken:
        arrivals.setdefault(message_id, []).append(at - start)
    messages = []
    for message_id, answered in working.items():
        at = arrivals.get(message_id, [])
        messages.append([answered, min(at) - answered if at and answered is not None else None,
                         len(at)])
    dns, other_names = {}, {}
    with question_lock:
        asked = dict(questions)
    for (name, qtype), count in asked.items():
        kind = zone.kind_of_name(name) or "other"
        dns[kind] = dns.get(kind, 0) + count
        if kind == "other":
            other_names["%s type %d" % (name, qtype)] = count
    per_host = {}
    with syns.lock:
        for address, count in syns.per_host.items():
            per_host.setdefault(zone.kind_of_address[address], []).append(count)
        per_minute = {str(m): c for m, c in syns.per_minute.items()}
        packets = dict(syns.packets)
    for kind in counts:
        per_host.setdefault(kind, []).extend([0] * (counts[kind] - len(per_host.get(kind, []))))
    with silent.lock:
        accepted = sum(silent.accepted.values())
        silent_most = silent.most_open
        silent_minutes = {str(m): c for m, c in silent.minute_most.items()}
    print(json.dumps({
        "scenario": scenario, "label": args.label, "minutes": minutes, "counts": counts,
        "sent": sent, "messages": messages, "arrivals": len(taken),
        "strays": sum(len(v) for k, v in arrivals.items() if k not in working),
        "internal": len(internal.arrivals),
        "tries": {k: sum(v) for k, v in per_host.items()},
        "tries per host": {k: sorted(v) for k, v in per_host.items()},
        "syn packets": packets, "tries per minute": per_minute,
        "log lines": log_counts, "dns": dns, "dns other": other_names, "silent accepted": accepted,
        "silent most open": silent_most, "silent per minute": silent_minutes,
        "in use": {str(m): [v[0], v[1] / max(1, v[2])] for m, v in in_use.items()},
    }))


def progress(scenario, label, minute, working, sink, syns, silent, in_use):
    with sink.lock:
        delivered = len({m for m, _ in sink.arrivals if m in working})
    with syns.lock:
        tries = sum(syns.per_host.values())
    print("%s %s minute %d: working %d sent, %d delivered; %d tries to dead hosts; %d silent "
          "connections open; outbound connections in use %s" % (
              scenario, label, minute, len(working), delivered, tries, silent.open,
              in_use.get(minute - 1, (0,))[0]), file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------------------------
# The figures.


def latency_text(messages):
    """Median and max of the delivered messages' latencies, with the missing ones."""
    delays = [m[1] for m in messages if m[1] is not None]
    missing = sum(1 for m in messages if m[0] is not None and m[1] is None)
    if not delays:
        text = "-"
    else:
        text = "%.2f / %.2f s" % (statistics.median(delays), max(delays))
    return text + (", %d missing" % missing if missing else "")


def window(messages, begin, end):
    return [m for m in messages if m[0] is not None and begin * 60 <= m[0] < end * 60]


def verdict(result):
    later = window(result["messages"], 5, result["minutes"] + 1)
    answered = [m for m in result["messages"] if m[0] is not None]
    slow = [m for m in later if m[1] is None or m[1] > TARGET_SECONDS]
    missing = sum(1 for m in answered if m[2] == 0)
    twice = sum(1 for m in answered if m[2] > 1)
    if not slow and not missing and not twice:
        return "met" if later else "no messages from 5:00 on"
    return "not met: %d late, %d missing, %d twice" % (len(slow), missing, twice)


def rows(result):
    """The summary rows of one run: (name, text)."""
    messages = result["messages"]
    answered = [m for m in messages if m[0] is not None]
    out = [("working: sent/250/delivered/missing/twice", "%d / %d / %d / %d / %d" % (
        len(messages), len(answered), sum(1 for m in answered if m[2] > 0),
        sum(1 for m in answered if m[2] == 0), sum(1 for m in answered if m[2] > 1)))]
    minutes = result["minutes"]
    for begin in range(0, minutes, 5):
        end = min(begin + 5, minutes)
        out.append(("latency median/max, %d:00-%d:00" % (begin, end),
                    latency_text(window(messages, begin, end))))
    out.append(("latency median/max, 5:00 on (minute 6 on)",
                latency_text(window(messages, 5, minutes + 1))))
    out.append(("target (from 5:00 on <= 5 s, all once)", verdict(result)))
    kinds = [k for k in KINDS if k in result["counts"]]
    for kind in kinds:
        per_host = result["tries per host"].get(kind, [0])
        out.append(("%s: tries (SYNs) / log lines" % kind, "%d / %d (per host %d-%d, median %g)" % (
            result["tries"].get(kind, 0), result["log lines"].get(kind, 0), min(per_host),
            max(per_host), statistics.median(per_host))))
    out.append(("dead: tries / DNS questions", "%d / %d" % (
        sum(result["tries"].get(k, 0) for k in kinds),
        sum(result["dns"].get(k, 0) for k in kinds))))
    if "silent" in kinds:
        out.append(("silent: connections accepted (most open)", "%d (%d)" % (
            result["silent accepted"], result["silent most open"])))
    busy = [v[0] for v in result["in use"].values()]
    full = sum(1 for v in result["in use"].values() if v[0] >= 100)
    out.append(("outbound in use: most / minutes at 100", "%d / %d" % (
        max(busy or [0]), full)))
    out.append(("dead messages sent / answered 250", "%d / %d" % (
        result["sent"]["dead"], result["sent"]["dead answered"])))
    out.append(("DNS questions: working / other", "%d / %d" % (
        result["dns"].get("works", 0), result["dns"].get("other", 0))))
    out.append(("internal server got / strays at sink", "%d / %d" % (
        result["internal"], result["strays"])))
    return out


def minute_lines(result):
    """Per minute: the working domain's latency, the tries to the dead hosts, connections."""
    kinds = [k for k in KINDS if k in result["counts"]]
    lines = ["  %-6s | %-28s | %-22s | %s" % (
        "from", "working median/max", "tries " + "/".join(kinds),
        "outbound in use most (mean)" + (", silent open" if "silent" in kinds else ""))]
    for minute in range(result["minutes"] + 2):
        key = str(minute)
        if key not in result["in use"] and not window(result["messages"], minute, minute + 1):
            continue
        tries = result["tries per minute"].get(key, {})
        use = result["in use"].get(key, [0, 0])
        extra = (", %d" % result["silent per minute"].get(key, 0)) if "silent" in kinds else ""
        lines.append("  %-6s | %-28s | %-22s | %d (%.0f)%s" % (
            "%d:00" % minute, latency_text(window(result["messages"], minute, minute + 1)),
            "/".join(str(tries.get(k, 0)) for k in kinds), use[0], use[1], extra))
    return lines


def report(results, scenarios, labels):
    lines = []
    for scenario in scenarios:
        sides = [results.get((label, scenario)) for label in labels]
        minutes = next((s["minutes"] for s in sides if s), 0)
        lines.append("")
        lines.append("%-44s | %s" % ("%s, %d minutes" % (scenario, minutes), " | ".join(
            "%-38s" % label for label in labels)))
        table = [rows(side) if side else None for side in sides]
        names = next((t for t in table if t), [])
        for index, (name, _) in enumerate(names):
            cells = [t[index][1] if t else "(failed)" for t in table]
            lines.append("  %-42s | %s" % (name, " | ".join("%-38s" % c for c in cells)))
        for label, side in zip(labels, sides):
            if side and side["dns other"]:
                lines.append("  other DNS questions (%s): %s" % (label, ", ".join(
                    "%s: %d" % item for item in sorted(side["dns other"].items())[:8])))
        for label, side in zip(labels, sides):
            if side:
                lines.append("  per minute (%s):" % label)
                lines += ["  " + line for line in minute_lines(side)]
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                     epilog=__doc__.split("\n", 2)[2],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program",
                        default=os.path.join(ROOT, "build/release/gateway/braskgate"))
    parser.add_argument("--before", help="another braskgate to run beside --program")
    parser.add_argument("--scenarios", default="silent,dropping")
    parser.add_argument("--minutes", type=int, default=0,
                        help="the length of every scenario (default: silent 25, dropping 12)")
    parser.add_argument("--grace", type=int, default=60,
                        help="seconds to wait for the working domain's mail after its last")
    parser.add_argument("--ttl", type=int, default=0, help="the TTL of the DNS records")
    parser.add_argument("--setting", action="append", default=[])
    parser.add_argument("--keep", action="store_true", help="keep the gateways' folders")
    parser.add_argument("--json", help="also write every run's figures into this file")
    parser.add_argument("--inner", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--scenario", help=argparse.SUPPRESS)
    parser.add_argument("--label", default="", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    if args.inner:
        inner(args)
        return
    if os.geteuid() != 0:
        sys.exit("run as root: every scenario makes a network namespace of its own")
    scenarios = args.scenarios.split(",")
    for scenario in scenarios:
        if scenario not in SCENARIOS:
            sys.exit("unknown scenario %s (known: %s)" % (scenario, ", ".join(SCENARIOS)))
    programs = [("this build", args.program)]
    if args.before:
        programs = [("before", os.path.abspath(args.before)), ("after", args.program)]
    for _, program in programs:
        if not os.access(program, os.X_OK):
            sys.exit("no braskgate at " + program)
    runs = []
    for scenario in scenarios:
        for label, program in programs:
            command = ["unshare", "-n", sys.executable, os.path.abspath(__file__), "--inner",
                       "--scenario", scenario, "--label", label, "--program", program,
                       "--minutes", str(args.minutes), "--grace", str(args.grace),
                       "--ttl", str(args.ttl)]
            for setting in args.setting:
                command += ["--setting", setting]
            if args.keep:
                command.append("--keep")
            runs.append((label, scenario,
                         subprocess.Popen(command, stdout=subprocess.PIPE, text=True)))
    results = {}
    for label, scenario, run in runs:
        out, _ = run.communicate()
        try:
            results[(label, scenario)] = json.loads(out.strip().splitlines()[-1])
        except (ValueError, IndexError):
            print("%s %s: the run failed: %s" % (label, scenario, out), flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"programs": programs, "runs": list(results.values())}, f)
    print("programs: " + ", ".join("%s %s" % item for item in programs))
    print(report(results, scenarios, [label for label, _ in programs]))


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
