#!/usr/bin/env python3
"""Opens COUNT TCP connections to HOST:PORT and holds them open without sending anything,
until its standard input is closed. Prints "open N failed M" once they are open and, at the
end, "still-open K": how many the server had not closed by then."""
import resource
import select
import socket
import sys


def main():
    host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = count + 64
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(want, hard) if hard != resource.RLIM_INFINITY else want, hard))
    sockets, failed = [], 0
    for _ in range(count):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.settimeout(5)
        try:
            s.connect((host, port))
            s.setblocking(False)
            sockets.append(s)
        except OSError:
            failed += 1
            s.close()
    print(f"open {len(sockets)} failed {failed}", flush=True)
    sys.stdin.read()  # until run.py closes the pipe
    still = 0
    poller = select.poll()
    for s in sockets:
        poller.register(s, select.POLLIN)
    readable = {fd for fd, _ in poller.poll(0)}
    for s in sockets:
        if s.fileno() not in readable:
            still += 1
            continue
        try:
            if s.recv(1, socket.MSG_PEEK):
                still += 1  # the server sent something but kept the connection
        except OSError:
            pass
    print(f"still-open {still}", flush=True)
    for s in sockets:
        s.close()


if __name__ == "__main__":
    main()
