"""A real FTP server for the tests, with faults that each test switches on.

Serves ROOT as the home folder of one user on 127.0.0.1, on a port that the
system picks. Prints "READY <port>" on standard output once it listens.

Faults come from the JSON control file (--control), read afresh at every
command, so that a test can change them between two runs of the exchange:

  refuse_stor          list of upload numbers (1 = the first STOR this server
                       has seen) answered with 550
  refuse_stor_names    list of shell patterns of file names answered with 550
  drop_stor            list of upload numbers during which the server drops
                       the connection after drop_after_bytes bytes (default 1)
  stall_stor           true: a STOR gets no answer at all
  refuse_rnfr          true: RNFR answered with 550
  refuse_rnto          true: RNTO answered with 550
  fake_rnto            true: RNTO answered 250 and nothing renamed
  short_rnto           a number of bytes: RNTO renames, then cuts the file
                       to that many bytes (a server that kept part of it)
  no_size              true: SIZE answered 502 (a server without SIZE)
  drop_retr_names      list of shell patterns of file names whose download is
                       cut after drop_after_bytes bytes
  stall_retr           true: a RETR is answered 150 and then nothing is sent
                       on its data connection
  stall_retr_after     a number of bytes: a download stops moving (the
                       connection stays open) once that many are sent
  stall_commands       list of commands (e.g. "RNFR", "CWD") that get no
                       answer at all
  answer_delay         seconds the server waits before it handles each
                       command (a slow server that still answers every one)

What happened goes to the events file (--events), one JSON object a line:
connect, login (user), login_failed (user), tls, command (cmd, arg; never
the password), received (file), incomplete (file), disconnect.
"""

import argparse
import fnmatch
import json
import logging
import os
import signal
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Harness:
    control_path = None
    events_path = None
    uploads = 0

    @classmethod
    def control(cls):
        try:
            with open(cls.control_path, encoding="utf-8") as f:
                control = json.load(f)
            return control if isinstance(control, dict) else {}
        except (OSError, ValueError, TypeError):
            return {}

    @classmethod
    def event(cls, kind, **fields):
        fields["event"] = kind
        with open(cls.events_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(fields) + "\n")


def cutting(dtp_base):
    """A data channel that drops the whole session once `cut_after` bytes of
    the command channel's current transfer have gone through."""

    class Cutting(dtp_base):
        def _cut_now(self, transferred):
            after = getattr(self.cmd_channel, "cut_after", None)
            if after is not None and transferred >= after:
                Harness.event("cut", bytes=transferred)
                channel = self.cmd_channel
                channel.cut_after = None
                self.close()
                channel.close()
                return True
            return False

        def readable(self):
            # A client may secure the data connection before it names the
            # transfer (curl does); pyftpdlib would take the early
            # handshake for a dead connection and close it.
            if getattr(self, "_ssl_accepting", False):
                return True
            return super().readable()

        def handle_read_event(self):
            # Above the TLS layer's own reading, which does the handshake.
            super().handle_read_event()
            if self.file_obj is not None and not self.file_obj.closed:
                self.file_obj.flush()
            self._cut_now(self.tot_bytes_received)

        def writable(self):
            stall = getattr(self.cmd_channel, "stall_after", None)
            if stall is not None and self.tot_bytes_sent >= stall:
                return False
            return super().writable()

        def send(self, data):
            stall = getattr(self.cmd_channel, "stall_after", None)
            if stall is not None:
                if self.tot_bytes_sent >= stall:
                    return 0
                data = data[: stall - self.tot_bytes_sent]
            after = getattr(self.cmd_channel, "cut_after", None)
            if after is not None:
                data = data[: max(1, after - self.tot_bytes_sent)]
            sent = super().send(data)
            self._cut_now(self.tot_bytes_sent)
            return sent

    return Cutting


def make_certificate(path):
    """A self-signed certificate for 127.0.0.1 with its key, in one PEM file."""
    import datetime
    import ipaddress

    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.x509.oid import NameOID

    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(days=1))
        .not_valid_after(now + datetime.timedelta(days=30))
        .add_extension(x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]), False)
        .add_extension(x509.BasicConstraints(ca=True, path_length=None), True)
        .sign(key, hashes.SHA256())
    )
    with open(path, "wb") as f:
        f.write(certificate.public_bytes(serialization.Encoding.PEM))
        f.write(
            key.private_bytes(
                serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()
            )
        )


def make_handler(base):
    class Handler(base):
        use_sendfile = False

        def on_connect(self):
            Harness.event("connect")

        def on_disconnect(self):
            Harness.event("disconnect")

        def on_login(self, username):
            Harness.event("login", user=username)

        def on_login_failed(self, username, password):
            Harness.event("login_failed", user=username)

        def on_file_received(self, file):
            Harness.event("received", file=os.path.basename(file))

        def on_incomplete_file_received(self, file):
            Harness.event("incomplete", file=os.path.basename(file))

        def pre_process_command(self, line, cmd, arg):
            shown = "" if cmd == "PASS" else arg
            Harness.event("command", cmd=cmd, arg=shown)
            if cmd in Harness.control().get("stall_commands", []):
                return None
            delay = Harness.control().get("answer_delay")
            if delay:
                time.sleep(float(delay))
            return super().pre_process_command(line, cmd, arg)

        def ftp_AUTH(self, line):
            result = super().ftp_AUTH(line)
            Harness.event("tls")
            return result

        dtp_handler = cutting(base.dtp_handler)
        cut_after = None
        stall_after = None

        def ftp_STOR(self, file, mode="w"):
            control = Harness.control()
            Harness.uploads += 1
            number = Harness.uploads
            self.cut_after = None
            name = os.path.basename(file)
            if control.get("stall_stor"):
                return None
            if number in control.get("refuse_stor", []) or any(
                fnmatch.fnmatchcase(name, p) for p in control.get("refuse_stor_names", [])
            ):
                self.respond("550 Upload refused by the test.")
                return None
            if number in control.get("drop_stor", []):
                self.cut_after = int(control.get("drop_after_bytes", 1))
            return super().ftp_STOR(file, mode)

        def ftp_RETR(self, file):
            control = Harness.control()
            name = os.path.basename(file)
            self.cut_after = None
            if control.get("stall_retr"):
                self.respond("150 File status okay. About to open data connection.")
                return None
            self.stall_after = control.get("stall_retr_after")
            if any(fnmatch.fnmatchcase(name, p) for p in control.get("drop_retr_names", [])):
                self.cut_after = int(control.get("drop_after_bytes", 1))
            return super().ftp_RETR(file)

        def ftp_RNFR(self, path):
            if Harness.control().get("refuse_rnfr"):
                self.respond("550 Rename refused by the test.")
                return None
            return super().ftp_RNFR(path)

        def ftp_RNTO(self, path):
            control = Harness.control()
            if control.get("refuse_rnto"):
                self.respond("550 Rename refused by the test.")
                return None
            if control.get("fake_rnto"):
                self._rnfr = None
                self.respond("250 Renaming ok.")
                return None
            result = super().ftp_RNTO(path)
            if control.get("short_rnto") is not None:
                os.truncate(path, int(control["short_rnto"]))
            return result

        def ftp_SIZE(self, path):
            if Harness.control().get("no_size"):
                self.respond("502 Command not implemented.")
                return None
            return super().ftp_SIZE(path)

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password-file", required=True, help="file holding the password")
    parser.add_argument("--control", required=True)
    parser.add_argument("--events", required=True)
    parser.add_argument("--tls-cert", help="certificate and key (PEM), made when missing: offer TLS")
    args = parser.parse_args()

    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    Harness.control_path = args.control
    Harness.events_path = args.events
    with open(args.password_file, encoding="utf-8") as f:
        password = f.read()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")
    if args.tls_cert:
        from pyftpdlib.handlers import TLS_FTPHandler

        if not os.path.exists(args.tls_cert):
            make_certificate(args.tls_cert)

        handler = make_handler(TLS_FTPHandler)
        handler.certfile = args.tls_cert
    else:
        handler = make_handler(FTPHandler)
    handler.authorizer = authorizer
    handler.banner = "veldra test server ready."
    handler.auth_failed_timeout = 0
    handler.permit_foreign_addresses = False

    server = FTPServer(("127.0.0.1", 0), handler)
    # Ends at once, wherever the signal lands.
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    print("READY %d" % server.address[1], flush=True)
    try:
        server.serve_forever(handle_exit=False)
    finally:
        server.close_all()


if __name__ == "__main__":
    main()
