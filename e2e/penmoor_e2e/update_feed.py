"""A loopback update feed for the update test program: HTTPS on 127.0.0.1
(an ephemeral port) with a throw-away certificate made by the openssl tool,
and a minisign key made for the run that signs the package. The feed's
answer can be held back until the case releases it, and so can the package,
so a case can act while the application waits on either."""

import base64
import hashlib
import http.server
import json
import os
import ssl
import subprocess
import threading

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

from .primitives import limit

FEED_PATH = "/penmoor-updates/latest.json"
PACKAGE_PATH = "/penmoor-package"
HOLD_LIMIT = 60  # seconds a held answer waits for its release at most


class MinisignKey:
    """An Ed25519 key in minisign's formats."""

    def __init__(self):
        self._key = Ed25519PrivateKey.generate()
        self._id = os.urandom(8)

    def pubkey_setting(self):
        """The form the build takes: base64 of the public-key file."""
        raw = self._key.public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
        text = ("untrusted comment: minisign public key\n" +
                base64.b64encode(b"Ed" + self._id + raw).decode() + "\n")
        return base64.b64encode(text.encode()).decode()

    def sign(self, data, trusted="timestamp:1 file:penmoor"):
        """base64 of a signature file over `data` (BLAKE2b-512 prehashed)."""
        sig = self._key.sign(hashlib.blake2b(data, digest_size=64).digest())
        glob = self._key.sign(sig + trusted.encode())
        text = ("untrusted comment: signature from minisign secret key\n" +
                base64.b64encode(b"ED" + self._id + sig).decode() + "\n" +
                "trusted comment: " + trusted + "\n" + base64.b64encode(glob).decode() + "\n")
        return base64.b64encode(text.encode()).decode()


class UpdateFeed:
    """Serves FEED_PATH (offering `version` with `package`, signed) and
    PACKAGE_PATH; every other path answers 404. `hold_feed` / `hold_package`
    keep that answer back until `release_feed()` / `release_package()`."""

    def __init__(self, folder, version, package, hold_feed=False, hold_package=False):
        os.makedirs(folder, exist_ok=True)
        self.ca_file = os.path.join(folder, "feed-cert.pem")
        key_file = os.path.join(folder, "feed-key.pem")
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1", "-keyout", key_file, "-out", self.ca_file],
            check=True, capture_output=True, timeout=limit(30))
        self.key = MinisignKey()
        self.requests = []
        self._feed_open = threading.Event()
        self._package_open = threading.Event()
        if not hold_feed:
            self._feed_open.set()
        if not hold_package:
            self._package_open.set()
        feed = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                feed.requests.append(self.path)
                if self.path == FEED_PATH:
                    feed._feed_open.wait(HOLD_LIMIT)
                    self._answer(200, json.dumps(feed.document).encode())
                elif self.path == PACKAGE_PATH:
                    feed._package_open.wait(HOLD_LIMIT)
                    self._answer(200, package)
                else:
                    self._answer(404, b"not here")

            def _answer(self, status, body):
                self.send_response(status)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self._server.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.ca_file, key_file)
        self._server.socket = context.wrap_socket(self._server.socket, server_side=True)
        self.host = "127.0.0.1:%d" % self._server.server_address[1]
        self.document = {
            "version": version,
            "notes": "The update test's new version",
            "date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": "https://%s%s" % (self.host, PACKAGE_PATH),
                                           "signature": self.key.sign(package)}},
        }
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()

    def environment(self):
        """What the update test program reads its feed settings from."""
        return {"PENMOOR_TEST_UPDATE_HOST": self.host,
                "PENMOOR_TEST_UPDATE_PUBKEY": self.key.pubkey_setting(),
                "PENMOOR_TEST_UPDATE_CA": self.ca_file}

    def release_feed(self):
        self._feed_open.set()

    def release_package(self):
        self._package_open.set()

    def close(self):
        self.release_feed()
        self.release_package()
        self._server.shutdown()
        self._server.server_close()
