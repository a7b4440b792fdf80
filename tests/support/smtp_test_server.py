#!/usr/bin/python3
"""A mail server on a loopback port for the mail client's tests.

Prints "READY <port>" once it listens. Every accepted message is written into --out as
<n>.envelope (lines "from <address>", "to <address>"..., "tls yes|no", "user <login>|-") and
<n>.eml (the message exactly as received, dots unstuffed). Stops when its standard input closes.
--refuse and --defer refuse a recipient with 550 and 450; --strict-line-ends refuses (550) a
message with a CR or LF outside a CR LF, as servers hardened against SMTP smuggling do.
--mode silent takes connections and never writes a byte, a server that hangs; it adds a line
"connected" to <out>/connections for each.
"""
import argparse
import asyncio
import os
import ssl
import sys
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "tls", "silent"], default="plain")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", help="the one login accepted; no sign-in without it")
    parser.add_argument("--password")
    parser.add_argument("--mechanisms", default="LOGIN,PLAIN", help="sign-in mechanisms offered")
    parser.add_argument("--refuse", action="append", default=[], help="a recipient refused")
    parser.add_argument("--defer", action="append", default=[],
                        help="a recipient refused for now (450)")
    parser.add_argument("--strict-line-ends", action="store_true",
                        help="refuse a message holding a CR or LF that is not part of a CR LF")
    parser.add_argument("--out", help="where messages land; not needed with --mode silent")
    return parser.parse_args()


class Silent(asyncio.Protocol):
    """Keeps every connection open, reads what comes and never answers."""

    def __init__(self, out):
        self.out = out

    def connection_made(self, transport):
        self.transport = transport
        if self.out is not None:
            with open(os.path.join(self.out, "connections"), "a") as connections:
                connections.write("connected\n")


class Recorder:
    def __init__(self, out, refused, deferred=(), strict_line_ends=False):
        self.out = out
        self.refused = set(refused)
        self.deferred = set(deferred)
        self.strict_line_ends = strict_line_ends
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.refused:
            return f"550 5.1.1 <{address}>: Recipient address rejected"
        if address in self.deferred:
            return f"450 4.2.1 <{address}>: Mailbox busy, try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.strict_line_ends:
            # What servers that guard against SMTP smuggling do.
            bare = envelope.original_content.replace(b"\r\n", b"")
            if b"\r" in bare or b"\n" in bare:
                return "550 5.6.0 Bare CR or LF in the message refused"
        self.count += 1
        base = os.path.join(self.out, str(self.count))
        tls = server.transport.get_extra_info("ssl_object") is not None
        user = session.auth_data.login.decode() if session.authenticated else "-"
        lines = [f"from {envelope.mail_from}"]
        lines += [f"to {address}" for address in envelope.rcpt_tos]
        lines += [f"tls {'yes' if tls else 'no'}", f"user {user}"]
        with open(base + ".eml.part", "wb") as message:
            message.write(envelope.original_content)
        os.rename(base + ".eml.part", base + ".eml")
        with open(base + ".envelope.part", "w") as envelope_file:
            envelope_file.write("\n".join(lines) + "\n")
        os.rename(base + ".envelope.part", base + ".envelope")
        return "250 Message accepted for delivery"


def main():
    args = parse_arguments()
    if args.mode != "silent" and args.out is None:
        sys.exit("--out is needed")
    context = None
    if args.mode in ("starttls", "tls"):
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)

    def authenticate(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and args.user is not None
              and auth_data.login == args.user.encode()
              and auth_data.password == (args.password or "").encode())
        # Not 'handled': the server itself answers a refusal with 535.
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    offered = {name.strip().upper() for name in args.mechanisms.split(",") if name.strip()}
    excluded = [name for name in ("LOGIN", "PLAIN") if name not in offered]
    recorder = Recorder(args.out, args.refuse, args.defer, args.strict_line_ends)

    def factory():
        options = dict(hostname="mail.test", ident="test server")
        if args.user is not None:
            options.update(authenticator=authenticate, auth_exclude_mechanism=excluded,
                           # The sign-in is offered only after STARTTLS on a STARTTLS server.
                           auth_require_tls=args.mode == "starttls")
        if args.mode == "starttls":
            options.update(tls_context=context)
        return SMTP(recorder, **options)

    # Ends the server when the test that started it goes away.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()

    async def serve():
        server = await asyncio.get_running_loop().create_server(
            (lambda: Silent(args.out)) if args.mode == "silent" else factory, "127.0.0.1", 0,
            ssl=context if args.mode == "tls" else None)
        print(f"READY {server.sockets[0].getsockname()[1]}", flush=True)
        await server.serve_forever()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
