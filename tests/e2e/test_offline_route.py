"""No connection and back: a platform that cannot be reached leads to the offline page, whose
retry opens the failed address again; a server that answers, even with an error, or a refused
certificate, is shown as the engine shows it."""

import json
import tempfile
import shutil
from pathlib import Path

from orvela_test import LOCAL_ROOT, E2ETestCase
from load_server import LoadServer
from shell_support import Platform, free_port, self_signed_certificate, settle

# The failures both back ends' tests share.
CASES = json.loads((Path(__file__).resolve().parents[1] / "shell" / "cases" /
                    "offline_failures.json").read_text())["cases"]
HEADING = "return document.querySelector('h1') && document.querySelector('h1').textContent"


def documents(app):
    """Addresses of the finished loads; a load that failed before any document reports none."""
    return [e["uri"] for e in app.loads() if e["uri"]]


def is_failure(uri):
    return lambda e: e.get("event") == "load-failed" and e["uri"] == uri


class NoConnection(E2ETestCase):
    wm = False

    def test_offline_page_stands_in_for_an_unreachable_address(self):
        for case in CASES:
            address = case["address"].format(closed=free_port())
            with self.subTest(case["name"]):
                app = self.launch(url=address)
                try:
                    index, _ = app.wait_event(is_failure(address))
                    app.wait_load(LOCAL_ROOT, start=index)
                    self.assertEqual(app.eval(HEADING), "Sem conexão")
                    # Not the engine's error page at the address.
                    self.assertEqual(documents(app), [LOCAL_ROOT] if case["offline"] else [address])
                finally:
                    app.close()

    def test_each_retry_tries_the_failed_address_once_until_it_loads(self):
        port = free_port()
        address = f"http://127.0.0.1:{port}/inicio?a=1"
        app = self.launch(url=address)
        app.wait_event(is_failure(address))
        first = app.wait_load(LOCAL_ROOT)
        # Still closed: the page's timer retries; the address fails again and the offline page
        # comes back. Two retries take about ten seconds; a loop would fail many times more.
        index, _ = app.wait_event(is_failure(address), start=app.events.index(first) + 1,
                                  timeout=12)
        index, _ = app.wait_event(is_failure(address), start=index + 1, timeout=12)
        failures = [e for e in app.events if is_failure(address)(e)]
        self.assertLessEqual(len(failures), 4, failures)
        self.assertEqual(set(documents(app)), {LOCAL_ROOT})

        server = Platform(port=port)
        self.addCleanup(server.close)
        start = len(app.events)
        # The next retry, within one period of the timer, opens the address itself.
        app.wait_load(address, start=start, timeout=12)
        self.assertEqual(server.paths(), ["/inicio?a=1"])
        self.assertEqual(app.eval("return location.href"), address)
        self.assertEqual(app.eval(HEADING), None)

    def test_the_button_retries_at_once(self):
        port = free_port()
        address = f"http://127.0.0.1:{port}/"
        app = self.launch(url=address)
        index, _ = app.wait_event(is_failure(address))
        app.wait_load(LOCAL_ROOT, start=index)
        server = Platform(port=port)
        self.addCleanup(server.close)
        start = len(app.events)
        app.eval("document.getElementById('tentar').click(); return true")
        # Well before the timer's five seconds.
        app.wait_load(address, start=start, timeout=3)
        self.assertEqual(server.paths(), ["/"])

    def test_a_later_failure_on_the_platform_leads_there_too_and_back(self):
        server = LoadServer("ok")
        self.addCleanup(server.close)
        app = self.launch(url=server.url + "/inicio")
        app.wait_load(server.url + "/inicio")
        elsewhere = server.url + "/outra"
        server.set_mode("refuse")
        start = len(app.events)
        app.eval(f"location.href = {elsewhere!r}; return true")
        index, _ = app.wait_event(is_failure(elsewhere), start=start)
        app.wait_load(LOCAL_ROOT, start=index)
        server.set_mode("ok")
        app.wait_load(elsewhere, start=index, timeout=12)
        self.assertEqual([p for _, m, p in server.requests() if m == "ok"][-1], "/outra")


class ServerAnswers(E2ETestCase):
    wm = False

    def test_http_errors_are_shown_as_sent(self):
        routes = {"/404": (404, "<!doctype html><h1>Não achei</h1>"),
                  "/500": (500, "<!doctype html><h1>Falhou aqui</h1>")}
        server = Platform(routes=routes)
        self.addCleanup(server.close)
        for path, heading in [("/404", "Não achei"), ("/500", "Falhou aqui")]:
            with self.subTest(path):
                app = self.launch(url=server.url + path)
                try:
                    app.wait_load(server.url + path)
                    self.assertEqual(app.eval(HEADING), heading)
                    settle(1)
                    self.assertFalse([e for e in app.events if e.get("event") == "load-failed"])
                    self.assertEqual(documents(app), [server.url + path])
                finally:
                    app.close()

    def test_a_refused_certificate_is_not_shown_as_no_connection(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder, True)
        server = Platform(tls=self_signed_certificate(folder))
        self.addCleanup(server.close)
        address = server.url + "/inicio"
        app = self.launch(url=address)
        failed = app.wait_event(is_failure(address))[1]
        self.assertIn("TLS", failed["error"])
        # The engine's own page, at the address, and no offline page; a retry would have come
        # within five seconds.
        app.wait_load(address)
        settle(6)
        self.assertEqual(documents(app), [address])
        self.assertNotEqual(app.eval(HEADING), "Sem conexão")


if __name__ == "__main__":
    import unittest
    unittest.main()
