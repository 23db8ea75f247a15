"""The installer's downloader (download.exe) under Wine against loopback HTTPS servers whose
certificates come from the tests' own root, which the Wine prefix is told to trust: redirects,
a redirect from HTTPS to HTTP (refused by download.exe itself), a certificate that does not
verify, a body cut short, and the Authenticode check of what it downloaded (signed by the
expected signer under a trusted root, unsigned, signed by someone else, under a root nobody
trusts, changed after signing). Judged by the exit status, the file left behind (its bytes) and
the requests each server saw."""

import hashlib
import http.server
import tempfile
import threading
import unittest
from pathlib import Path

from installer_support import PROXY_VARIABLES, InstallerWine, cannot_run, required_file
from loopback import LoopbackHttp
from pki_support import MICROSOFT, Pki
from wine_session import win_path

OK, TRANSFER, STATUS, SIGNATURE, REDIRECT = 0, 2, 3, 5, 6


class LoopbackServer(LoopbackHttp):
    """A loopback server (HTTPS when given a certificate) answering from a table:
    path -> (status, headers, body, cut short). Every request line it read is logged."""

    def __init__(self, routes, certificate=None):
        self.routes = routes
        self.requests = []
        self.lock = threading.Lock()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                with server.lock:
                    server.requests.append(self.path)
                status, headers, body, cut = server.routes.get(self.path, (404, {}, b"", False))
                if callable(body):
                    body = body()
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value.replace("{port}", str(server.port)))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body[:len(body) // 2] if cut else body)
                if cut:
                    self.close_connection = True

            def log_message(self, *args):
                pass

        # A refused certificate ends only its own request, and quietly.
        tls = (certificate["chain"], certificate["key"]) if certificate else None
        super().__init__(Handler, tls=tls, handshake_in_request=True, quiet_errors=True)

    def log(self):
        with self.lock:
            return list(self.requests)

    def clear(self):
        with self.lock:
            self.requests.clear()


class Downloader(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.downloader = required_file("ORVELA_DOWNLOADER")
        stand_in = required_file("ORVELA_STAND_IN_BOOTSTRAPPER")
        gui = required_file("ORVELA_INSTALLER_GUI")
        cls.scratch = tempfile.TemporaryDirectory(prefix="orvela-download-")
        folder = Path(cls.scratch.name)
        try:
            cls.pki = Pki(folder / "pki")
        except RuntimeError as error:
            cannot_run(str(error))
        try:
            cls.wine = InstallerWine().__enter__()
        except (RuntimeError, OSError, AssertionError) as error:
            cannot_run(f"the Wine session did not start: {error}")
        out = cls.wine.check([gui, "trust", win_path(cls.pki.root["der"])])
        assert "Trusted=1" in out, out

        unsigned = stand_in.read_bytes()
        signed = cls.pki.sign(stand_in, folder / "signed.exe", cls.pki.microsoft).read_bytes()
        other = cls.pki.sign(stand_in, folder / "other.exe", cls.pki.someone_else).read_bytes()
        untrusted = cls.pki.sign(stand_in, folder / "untrusted.exe",
                                 cls.pki.untrusted_microsoft).read_bytes()
        # One byte of the program's code changed after signing: the signature's hash no longer
        # matches.
        tampered = bytearray(signed)
        tampered[0x400] ^= 0xFF
        cls.bodies = {"signed": signed, "unsigned": unsigned, "other": other,
                      "untrusted": untrusted, "tampered": bytes(tampered)}

        binary = {"Content-Type": "application/octet-stream"}
        cls.plain = LoopbackServer({"/signed": (200, binary, signed, False)})
        routes = {f"/{name}": (200, binary, body, False) for name, body in cls.bodies.items()}
        routes.update({
            "/cut": (200, binary, signed, True),
            "/missing": (404, {}, b"", False),
            # The documented link redirects; a relative and an absolute target, 301 to 308.
            "/fwlink": (302, {"Location": "/redirect-2"}, b"", False),
            "/redirect-2": (301, {"Location": "https://127.0.0.1:{port}/redirect-3"}, b"",
                            False),
            "/redirect-3": (307, {"Location": "signed"}, b"", False),
            "/to-http": (302, {"Location": cls.plain.url + "/signed"}, b"", False),
            "/loop": (302, {"Location": "/loop"}, b"", False),
        })
        cls.https = LoopbackServer(routes, cls.pki.server("loopback", ["127.0.0.1", "localhost"]))
        # A certificate for the right address under a root nobody trusts.
        cls.stranger = LoopbackServer(
            {"/signed": (200, binary, signed, False)},
            cls.pki.server("stranger", ["127.0.0.1"], issuer=cls.pki.other_root))
        cls.target_windows = win_path(folder / "download.bin")
        cls.target = folder / "download.bin"

    @classmethod
    def tearDownClass(cls):
        for server in ("plain", "https", "stranger"):
            if hasattr(cls, server):
                getattr(cls, server).close()
        if hasattr(cls, "wine"):
            cls.wine.__exit__(None, None, None)
        cls.scratch.cleanup()

    def download(self, url, signer=MICROSOFT):
        self.target.unlink(missing_ok=True)
        for server in (self.plain, self.https, self.stranger):
            server.clear()
        return self.wine.run([str(self.downloader), url, self.target_windows, signer],
                             drop_env=PROXY_VARIABLES, timeout=120)

    def test_downloads_over_https_and_keeps_only_what_the_signer_signed(self):
        signed = self.bodies["signed"]
        base = self.https.url
        # (what, URL, exit status, the file kept, requests the HTTPS server saw)
        cases = [
            ("signed by the signer", base + "/signed", OK, signed, ["/signed"]),
            ("after redirects", base + "/fwlink", OK, signed,
             ["/fwlink", "/redirect-2", "/redirect-3", "/signed"]),
            ("unsigned", base + "/unsigned", SIGNATURE, None, ["/unsigned"]),
            ("signed by someone else", base + "/other", SIGNATURE, None, ["/other"]),
            ("signed under a root nobody trusts", base + "/untrusted", SIGNATURE, None,
             ["/untrusted"]),
            ("changed after signing", base + "/tampered", SIGNATURE, None, ["/tampered"]),
            ("body cut short", base + "/cut", TRANSFER, None, ["/cut"]),
            ("not found", base + "/missing", STATUS, None, ["/missing"]),
            ("redirects without end", base + "/loop", REDIRECT, None, ["/loop"] * 11),
        ]
        for what, url, status, kept, requests in cases:
            with self.subTest(what):
                result = self.download(url)
                self.assertEqual(result.returncode, status, result.stderr)
                if kept is None:
                    self.assertFalse(self.target.exists())
                else:
                    self.assertEqual(hashlib.sha256(self.target.read_bytes()).hexdigest(),
                                     hashlib.sha256(kept).hexdigest())
                self.assertEqual(self.https.log(), requests)

    def test_a_redirect_from_https_to_http_is_refused_before_any_request(self):
        result = self.download(self.https.url + "/to-http")
        self.assertEqual(result.returncode, REDIRECT, result.stderr)
        self.assertIn("not HTTPS", result.stderr)
        self.assertEqual(self.https.log(), ["/to-http"])
        self.assertEqual(self.plain.log(), [])
        self.assertFalse(self.target.exists())

    def test_a_certificate_that_does_not_verify_gets_no_request(self):
        result = self.download(self.stranger.url + "/signed")
        self.assertEqual(result.returncode, TRANSFER, result.stderr)
        self.assertEqual(self.stranger.log(), [])
        self.assertFalse(self.target.exists())
        # The same server's file over a verified connection is fine: only the certificate
        # differs.
        result = self.download(self.https.url + "/signed")
        self.assertEqual(result.returncode, OK, result.stderr)


if __name__ == "__main__":
    unittest.main()
