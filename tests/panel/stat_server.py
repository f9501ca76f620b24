#!/usr/bin/env python3
"""A stand-in for the server's statistics request, for the panel's statistics list tests.

Usage: stat_server.py FOLDER DELAYS CONTENT_FILE [CONTENT_FILE ...]

Watches FOLDER for "Stat.sig" (every 100 ms). When it appears the file is deleted at once, as the
server does, and some seconds later (the n-th number of the comma-separated DELAYS for the n-th
request, the last one for every further request) "CONST-A.dat" is written under a temporary name and renamed
over the old one, so that a reader never sees half a file. The n-th request writes the bytes of
the n-th CONTENT_FILE (the last one for every further request). Each handled request appends a
line to FOLDER/stat-server.log, after a first line "ready" once it watches. Runs until it is
killed.
"""
import os
import sys
import time


def main():
    folder, contents = sys.argv[1], sys.argv[3:]
    delays = [float(delay) for delay in sys.argv[2].split(",")]
    signal = os.path.join(folder, "Stat.sig")
    target = os.path.join(folder, "CONST-A.dat")
    served = 0
    with open(os.path.join(folder, "stat-server.log"), "a") as log:
        log.write("ready\n")
    while True:
        if os.path.exists(signal):
            os.remove(signal)
            time.sleep(delays[min(served, len(delays) - 1)])
            with open(contents[min(served, len(contents) - 1)], "rb") as source:
                data = source.read()
            temporary = os.path.join(folder, ".CONST-A.dat.tmp")
            with open(temporary, "wb") as out:
                out.write(data)
                out.flush()
                os.fsync(out.fileno())
            os.replace(temporary, target)
            served += 1
            with open(os.path.join(folder, "stat-server.log"), "a") as log:
                log.write("served %d\n" % served)
        time.sleep(0.1)


if __name__ == "__main__":
    main()
