#!/usr/bin/env python3
"""A collector for the tests of --send: listens on 127.0.0.1 and writes the
syslog messages it reads (octet-counting framing) to a file, one a line.
  test_collector.py PORT_FILE OUT_FILE accept|hang [CERT KEY]
accept: reads each connection to its end, then closes it in order;
hang: takes connections and never reads or closes them.
With CERT and KEY it speaks TLS. Runs until it is killed."""
import os
import socket
import ssl
import sys
import threading

port_file, out_file, mode = sys.argv[1:4]
context = None
if len(sys.argv) > 5:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[4], sys.argv[5])
lock = threading.Lock()
held = []


def frames(data):
    messages, at = [], 0
    while at < len(data):
        space = data.index(b" ", at)
        length = int(data[at:space])
        messages.append(data[space + 1:space + 1 + length])
        assert len(messages[-1]) == length, "a frame cut short"
        at = space + 1 + length
    return messages


def serve(connection):
    try:
        if context:
            connection = context.wrap_socket(connection, server_side=True)
        data = b""
        while True:
            piece = connection.recv(65536)
            if not piece:
                break
            data += piece
        with lock, open(out_file, "ab") as out:
            for message in frames(data):
                out.write(message + b"\n")
        connection.close()
    except (OSError, ssl.SSLError):
        pass  # a sender that refused our certificate, or went away


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
with open(port_file + ".new", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".new", port_file)
while True:
    connection, _ = listener.accept()
    if mode == "hang":
        held.append(connection)
    else:
        threading.Thread(target=serve, args=(connection,), daemon=True).start()
