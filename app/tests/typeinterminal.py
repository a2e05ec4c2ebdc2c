#!/usr/bin/env python3
"""Runs a command on a terminal of its own, types a line once the terminal
shows the given question, and prints everything the terminal showed; exits
with the command's code.

    typeinterminal.py QUESTION LINE COMMAND [ARGUMENT...]
"""
import os
import pty
import select
import sys
import time

question, line, command = sys.argv[1].encode(), sys.argv[2].encode(), sys.argv[3:]
pid, terminal = pty.fork()
if pid == 0:
    os.execvp(command[0], command)

shown = b""
typed = False
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    ready, _, _ = select.select([terminal], [], [], 0.2)
    if ready:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    if not typed and question in shown:
        os.write(terminal, line + b"\n")
        typed = True
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(shown)
sys.exit(os.waitstatus_to_exitcode(status))
