#!/usr/bin/python3
"""A local SMTP server for the mail tests (Debian's python3-aiosmtpd).

  smtp_server.py DIR [--cert C --key K] [--user U --password P] [--mode accept|drop|silent]

Writes its port to DIR/port once it listens. "accept" stores every message as
DIR/msg-N.eml with its envelope in DIR/msg-N.json; with --cert it offers
STARTTLS and requires it; with --user it requires that login. "drop" greets
and closes the connection at the first command; "silent" accepts connections
and never answers. Runs until killed.
"""
import argparse
import json
import os
import socket
import ssl
import threading
import time

parser = argparse.ArgumentParser()
parser.add_argument("dir")
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user")
parser.add_argument("--password")
parser.add_argument("--mode", default="accept")
args = parser.parse_args()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def announce(port):
    with open(os.path.join(args.dir, "port.tmp"), "w") as f:
        f.write(str(port))
    os.rename(os.path.join(args.dir, "port.tmp"), os.path.join(args.dir, "port"))


def raw_server(answer):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    announce(listener.getsockname()[1])
    held = []
    while True:
        connection, _ = listener.accept()
        if answer:
            connection.sendall(b"220 localhost ESMTP\r\n")
            connection.recv(1024)
            connection.close()
        else:
            held.append(connection)


if args.mode == "drop":
    raw_server(True)
elif args.mode == "silent":
    raw_server(False)

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


class Store:
    count = 0

    async def handle_DATA(self, server, session, envelope):
        Store.count += 1
        base = os.path.join(args.dir, "msg-%d" % Store.count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".json.tmp", "w") as f:
            json.dump({"mail_from": envelope.mail_from, "rcpt_tos": envelope.rcpt_tos,
                       "tls": session.ssl is not None}, f)
        os.rename(base + ".json.tmp", base + ".json")
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword) and auth_data.login.decode() == args.user \
            and auth_data.password.decode() == args.password:
        return AuthResult(success=True)
    return AuthResult(success=False, handled=False)


options = {}
if args.cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    options.update(tls_context=context, require_starttls=True)
if args.user:
    options.update(authenticator=authenticate, auth_required=True, auth_require_tls=bool(args.cert))
port = free_port()
controller = Controller(Store(), hostname="127.0.0.1", port=port, data_size_limit=0, **options)
controller.start()
announce(port)
threading.Event().wait()
