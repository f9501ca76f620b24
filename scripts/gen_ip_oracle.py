#!/usr/bin/env python3
"""Writes tests/fixtures/foundation/ip_oracle.txt: IP address texts and network memberships
judged by Python's ipaddress module, for the IpAddress tests.

Lines (tab-separated):
  A <text> <full text: eight groups or dotted quad, no leading zeros> <reverse-lookup name>
  M <address> <network address> <prefix> <1 when the address lies in the network, else 0>
Only forms that both readers accept are written (no leading zeros in IPv4 parts, no IPv4
tails in IPv6, no all-ones address, prefixes from 1 up).
"""
import ipaddress
import random
import sys

rng = random.Random(20261212)


def full6(addr):
    return ":".join("%x" % int(g, 16) for g in addr.exploded.split(":"))


def forms6(addr):
    groups = addr.exploded.split(":")
    yield addr.compressed
    yield addr.exploded
    yield ":".join("%x" % int(g, 16) for g in groups)
    yield addr.compressed.upper()


def random6():
    kind = rng.randrange(5)
    groups = [rng.randrange(0x10000) for _ in range(8)]
    if kind == 0:  # long zero run in the middle
        start = rng.randrange(1, 7)
        for i in range(start, min(8, start + rng.randrange(1, 6))):
            groups[i] = 0
    elif kind == 1:  # leading zeros
        for i in range(rng.randrange(1, 8)):
            groups[i] = 0
    elif kind == 2:  # trailing zeros
        for i in range(rng.randrange(1, 8), 8):
            groups[i] = 0
    elif kind == 3:  # small groups
        groups = [rng.randrange(16) if rng.random() < 0.5 else 0 for _ in range(8)]
    return ipaddress.IPv6Address(bytes(b for g in groups for b in (g >> 8, g & 0xFF)))


def random4():
    return ipaddress.IPv4Address(rng.randrange(0, 0xFFFFFFFF))


def main():
    out = []
    fixed6 = ["::", "::1", "1::", "fe80::1", "2001:db8::", "::ffff:0:0", "0:1:2:3:4:5:6:7",
              "1:2:3:4:5:6:7:0", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:fffe"]
    for text in fixed6:
        a = ipaddress.IPv6Address(text)
        out.append("A\t%s\t%s\t%s" % (text, full6(a), a.reverse_pointer[: -len(".ip6.arpa")]))
    for _ in range(150):
        a = random6()
        for text in forms6(a):
            if "." in text:
                continue
            out.append("A\t%s\t%s\t%s" % (text, full6(a), a.reverse_pointer[: -len(".ip6.arpa")]))
    for text in ["0.0.0.0", "1.2.3.4", "255.255.255.254", "127.0.0.1", "10.0.0.255"]:
        a = ipaddress.IPv4Address(text)
        out.append("A\t%s\t%s\t%s" % (text, a, a.reverse_pointer[: -len(".in-addr.arpa")]))
    for _ in range(100):
        a = random4()
        out.append("A\t%s\t%s\t%s" % (a, a, a.reverse_pointer[: -len(".in-addr.arpa")]))

    for _ in range(300):
        if rng.random() < 0.5:
            net_addr, width = random4(), 32
        else:
            net_addr, width = random6(), 128
        prefix = rng.randrange(1, width + 1)
        net = ipaddress.ip_network("%s/%d" % (net_addr, prefix), strict=False)
        size = net.num_addresses
        base = int(net.network_address)
        # Inside, both edges, just outside both edges, and a random address.
        candidates = [base, base + size - 1, base - 1, base + size, base + rng.randrange(size),
                      rng.randrange(2 ** width)]
        for value in candidates:
            if value < 0 or value >= 2 ** width - 1:  # all ones is the unset mark
                continue
            addr = ipaddress.ip_address(value) if width == 32 else ipaddress.IPv6Address(value)
            out.append("M\t%s\t%s\t%d\t%d" % (addr.compressed, net_addr.compressed, prefix,
                                              1 if addr in net else 0))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
