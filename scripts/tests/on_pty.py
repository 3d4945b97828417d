#!/usr/bin/env python3
"""Runs a command as at a person's terminal: on a new pseudo-terminal that is its
controlling terminal (its input too, or with --pipe a pipe that stays open), types
Ctrl-C once --ctrl-c-after FILE exists, prints what the command wrote to the terminal
and exits with the command's status (128 + N when signal N ended it).

  on_pty.py [--pipe] [--ctrl-c-after FILE] -- COMMAND...

Every wait is bounded by 60 s times VQ_TEST_WAIT_SCALE; past it the command's
process group is killed and the status is 124."""
import os
import pty
import select
import signal
import sys
import time


def main():
    args = sys.argv[1:]
    use_pipe = False
    ready = None
    while args and args[0] != "--":
        if args[0] == "--pipe":
            use_pipe = True
            args = args[1:]
        elif args[0] == "--ctrl-c-after" and len(args) > 1:
            ready = args[1]
            args = args[2:]
        else:
            sys.exit(__doc__)
    command = args[1:]
    if not command:
        sys.exit(__doc__)
    bound = 60 * float(os.environ.get("VQ_TEST_WAIT_SCALE", "1"))

    if use_pipe:
        pipe_in, pipe_keep = os.pipe()
    pid, master = pty.fork()
    if pid == 0:
        if use_pipe:
            os.dup2(pipe_in, 0)
            os.close(pipe_in)
            os.close(pipe_keep)
        os.execvp(command[0], command)
    if use_pipe:
        os.close(pipe_in)

    output = b""
    end = time.monotonic() + bound
    typed = ready is None
    status = None
    while status is None:
        left = end - time.monotonic()
        if left <= 0:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            sys.stdout.write(output.decode(errors="replace").replace("\r\n", "\n"))
            print("on_pty: %s did not end within %.0f s" % (" ".join(command), bound))
            sys.exit(124)
        readable, _, _ = select.select([master], [], [], min(left, 0.1 if not typed else left))
        if readable:
            try:
                data = os.read(master, 4096)
            except OSError:  # the terminal hung up: every process on it has gone
                data = b""
            output += data
            if not data:
                status = os.waitpid(pid, 0)[1]
                break
        if not typed and os.path.exists(ready):
            os.write(master, b"\x03")
            typed = True
        got, st = os.waitpid(pid, os.WNOHANG)
        if got == pid:
            status = st
    # What the command wrote before it ended.
    while select.select([master], [], [], 0)[0]:
        try:
            data = os.read(master, 4096)
        except OSError:
            break
        if not data:
            break
        output += data
    sys.stdout.write(output.decode(errors="replace").replace("\r\n", "\n"))
    if os.WIFSIGNALED(status):
        sys.exit(128 + os.WTERMSIG(status))
    sys.exit(os.WEXITSTATUS(status))


main()
