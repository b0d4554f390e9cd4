#!/usr/bin/env python3
"""Sends JSON lines to the fleet relay as a scanning machine does: each line one
RFC 5424 message in an octet-counted frame, over TLS checked against a CA or over
plain TCP. The lines are taken as bytes, so a test can send what no scan writes.
  fleet_send.py PORT (--ca FILE | --plain) [--host NAME] [--source ADDR] [--per-scan] [FILE ...]
FILE defaults to standard input; each line of each file is one message. With
--per-scan each scan's lines go over a connection of their own, as machines send."""
import argparse
import datetime
import socket
import ssl
import sys


def frame(line, host, procid):
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%f")[:-3] + "Z"
    message = b"<134>1 %s %s SorvalenScan %d result - " % (stamp.encode(), host.encode(), procid) + line
    return b"%d " % len(message) + message


def connect(port, ca, source):
    raw = socket.create_connection(("127.0.0.1", port), timeout=30,
                                   source_address=(source, 0) if source else None)
    if ca is None:
        return raw
    context = ssl.create_default_context(cafile=ca)
    return context.wrap_socket(raw, server_hostname="localhost")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    how = parser.add_mutually_exclusive_group(required=True)
    how.add_argument("--ca")
    how.add_argument("--plain", action="store_true")
    parser.add_argument("--host", default=socket.gethostname())
    parser.add_argument("--source")
    parser.add_argument("--per-scan", action="store_true")
    parser.add_argument("files", nargs="*")
    args = parser.parse_intermixed_args()

    connection = connect(args.port, args.ca, args.source)
    procid = 4000 + (hash(args.host) % 1000)
    batch = []
    scan = None
    sources = [open(f, "rb") for f in args.files] or [sys.stdin.buffer]
    for source in sources:
        for line in source:
            line = line.rstrip(b"\r\n")
            if not line:
                continue
            if args.per_scan:
                at = line.find(b'"scanId":"')
                this = line[at + 10:at + 42]
                if scan is not None and this != scan:
                    connection.sendall(b"".join(batch))
                    batch = []
                    close(connection, args.ca is not None)
                    connection = connect(args.port, args.ca, args.source)
                scan = this
            batch.append(frame(line, args.host, procid))
            if len(batch) >= 256:
                connection.sendall(b"".join(batch))
                batch = []
    connection.sendall(b"".join(batch))
    close(connection, args.ca is not None)


def close(connection, tls):
    """Closes in order: the relay has read every frame when it closes its side."""
    if tls:
        try:
            connection.unwrap()
        except (ssl.SSLError, OSError):
            pass  # the relay closes without a close_notify of its own
    else:
        connection.shutdown(socket.SHUT_WR)
        connection.recv(1)
    connection.close()


if __name__ == "__main__":
    main()
