#!/usr/bin/env python3
"""A pseudo-terminal for tests that need a serial port: prints the port's
path on the first line of stdout, then writes everything read from stdin to
the port. End of stdin hangs the port up."""
import os
import pty
import sys
import tty

master, slave = pty.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
os.close(slave)  # the reader opens it by name
while True:
    chunk = os.read(sys.stdin.fileno(), 4096)
    if not chunk:
        break
    os.write(master, chunk)
os.close(master)
