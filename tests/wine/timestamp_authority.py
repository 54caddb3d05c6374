#!/usr/bin/env python3
"""timestamp_authority.py FOLDER

A throwaway RFC 3161 time-stamp authority for the release test, answered
by `openssl ts -reply`. It makes its certificates in FOLDER (root.pem, a
self-signed root, and the authority's own certificate, issued by the root
for time stamping only), serves on 127.0.0.1 at a free port, prints the
port on the first line of standard output once it listens, and runs until
it is killed."""
import http.server
import os
import subprocess
import sys
import tempfile

CONFIG = """\
[ tsa ]
default_tsa = authority
[ authority ]
serial = ./serial
crypto_device = builtin
signer_cert = ./authority.pem
certs = ./root.pem
signer_key = ./authority.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
[ authority_certificate ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
"""


def openssl(folder, *arguments, stdin=None):
    return subprocess.run(["openssl", *arguments], cwd=folder, input=stdin, check=True,
                          capture_output=True).stdout


def make_certificates(folder):
    with open(os.path.join(folder, "authority.cnf"), "w") as config:
        config.write(CONFIG)
    with open(os.path.join(folder, "serial"), "w") as serial:
        serial.write("01\n")
    openssl(folder, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-subj", "/CN=Tavrin_gen test time-stamp root", "-keyout", "root.key",
            "-out", "root.pem")
    openssl(folder, "req", "-newkey", "rsa:2048", "-nodes", "-subj",
            "/CN=Tavrin_gen test time-stamp authority", "-keyout", "authority.key",
            "-out", "authority.csr")
    openssl(folder, "x509", "-req", "-in", "authority.csr", "-CA", "root.pem", "-CAkey",
            "root.key", "-set_serial", "2", "-days", "2", "-extfile", "authority.cnf",
            "-extensions", "authority_certificate", "-out", "authority.pem")


def serve(folder):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            with tempfile.NamedTemporaryFile(dir=folder, suffix=".tsq") as file:
                file.write(query)
                file.flush()
                reply = openssl(folder, "ts", "-reply", "-config", "authority.cnf",
                                "-queryfile", file.name)
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *arguments):
            pass  # the test reads only the port from standard output

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()


def main():
    if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = os.path.abspath(sys.argv[1])
    os.makedirs(folder, exist_ok=True)
    make_certificates(folder)
    serve(folder)


if __name__ == "__main__":
    main()
