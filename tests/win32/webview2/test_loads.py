"""Loads on Win32 + WebView2, orvela.exe under Wine on the stand-in engine: the network's return,
the host's own try of the failed address before a retry, and the history kept through an outage.

The network's return is reported by a stand-in of Windows' network list manager registered in
the prefix (Wine's own takes the subscription but never reports a change, and neither do its
iphlpapi notifications, even when a link of a network namespace goes down and up). The test
writes the system's report; what happens is read from outside: the loopback servers' logs
(method and path as they saw them), the stand-in engine's log of navigations and documents, the
page model's answers about the document shown, and the stand-in manager's log of subscriptions.
Keys and mouse buttons are real input (the stand-in's key step, SendInput). The try itself is
Wine's WinHTTP over real loopback sockets.

Environment: ORVELA_EXE, WEBVIEW2_STANDIN, NETWORK_STANDIN (the manager's DLL),
ADDRESS_PROBE_RUN (the try alone, address_probe_run.cpp).
"""

import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

from orvela_wine import ROOT, OrvelaCase, PageModelCase, events, win_path
from test_shell import CASES, committed, stand_in_keys

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from shell_support import Platform, free_port, self_signed_certificate  # noqa: E402

ADDRESS_PROBE_RUN = os.environ.get("ADDRESS_PROBE_RUN", "")
# The offline page's document: a node the test puts in, and whether it is still there.
PUT_MARKER = ("page-eval {tag} (document.body.append(document.createElement('marca')), "
              "document.body.childNodes.filter(n => n.localName === 'marca').length)")
READ_MARKER = ("page-eval {tag} "
               "document.body.childNodes.filter(n => n.localName === 'marca').length")


class DownPlatform:
    """A platform that takes connections and answers none, or late: each request's first line
    is read and logged as (method, path); then the connection is reset ("reset"), held open
    until close() ("silent"), or answered with an empty 200 after SLOW_ANSWER seconds ("slow",
    each answer logged in answered)."""

    SLOW_ANSWER = 2.5

    def __init__(self, mode, port=0):
        self.mode = mode
        self.seen = []
        self.answered = []
        self.held = []
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            connection.settimeout(5)
            head = b""
            try:
                while b"\r\n" not in head:
                    chunk = connection.recv(4096)
                    if not chunk:
                        break
                    head += chunk
            except OSError:
                pass
            words = head.split(b"\r\n")[0].decode("latin-1").split(" ")
            with self.lock:
                self.seen.append((words[0], words[1] if len(words) > 1 else ""))
            if self.mode == "reset":
                connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                connection.close()
            elif self.mode == "slow":
                threading.Thread(target=self.answer_late, args=(connection,), daemon=True).start()
            else:
                with self.lock:
                    self.held.append(connection)

    def answer_late(self, connection):
        time.sleep(self.SLOW_ANSWER)
        try:
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        except OSError:
            pass
        connection.close()
        with self.lock:
            self.answered.append(time.monotonic())

    def requests(self):
        with self.lock:
            return list(self.seen)

    def close(self):
        try:
            self.listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self.listener.close()
        with self.lock:
            for c in self.held:
                c.close()
            self.held = []

NETWORK_STANDIN = os.environ.get("NETWORK_STANDIN", "")
# In place of Wine's netprofm, in this prefix only (Wine reads no per-user class registrations).
MANAGER = r"HKLM\Software\Classes\CLSID\{DCB00C01-570F-4A9B-8D69-199FDBA5723B}\InprocServer32"
# NLM_CONNECTIVITY flags, as the system reports them.
NO_TRAFFIC = 0x1          # IPV4_NOTRAFFIC: a link, nothing to reach
INTERNET = 0x40           # IPV4_INTERNET
LOCAL_AND_V6 = 0x220      # IPV4_LOCALNETWORK | IPV6_LOCALNETWORK


class NetworkBack(PageModelCase):
    @classmethod
    def setUpClass(cls):
        if not NETWORK_STANDIN or not os.path.exists(NETWORK_STANDIN):
            if os.environ.get("CI") == "true":
                raise AssertionError(f"missing built file {NETWORK_STANDIN!r}")
            raise unittest.SkipTest("the network stand-in is not built")
        super().setUpClass()
        if cls.session:
            cls.session.reg("add", MANAGER, "/ve", "/d", win_path(NETWORK_STANDIN), "/f")
            cls.session.reg("add", MANAGER, "/v", "ThreadingModel", "/d", "Both", "/f")

    def start_offline(self, script_after, port=None):
        """orvela.exe on an address nobody answers yet, the offline page shown with a marker put
        into its document (page result "put"), subscribed to the manager; script_after(address)
        is the rest of the stand-in's script. Returns the run, the address, its port, the file
        the system's reports go to and the manager's log."""
        port = port or free_port()
        address = f"http://127.0.0.1:{port}/inicio?a=1"
        n = self.runs + 1
        reports = os.path.join(self.session.root, f"network-{n}.txt")
        manager_log = os.path.join(self.session.root, f"network-log-{n}.jsonl")
        open(reports, "w").close()
        env = {"ORVELA_NETWORK_STANDIN": win_path(reports),
               "ORVELA_NETWORK_STANDIN_LOG": win_path(manager_log)}
        env.update(self.page.env())
        run = self.start(["wait-controller", f"wait-committed {ROOT}",
                          PUT_MARKER.format(tag="put"), "wait-page-results 1", "mark offline"] +
                         script_after(address), url=address, extra_env=env)
        run.wait_mark("offline")
        deadline = time.monotonic() + 10
        while not any(e["ev"] == "advise" for e in self.manager_events(manager_log)):
            self.assertLess(time.monotonic(), deadline, "the host never subscribed")
            time.sleep(0.02)
        return run, address, port, reports, manager_log

    def report(self, path, *connectivity):
        with open(path, "a") as f:
            f.write("".join(f"connectivity {hex(c)}\n" for c in connectivity))
        return time.monotonic()

    def manager_events(self, path):
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f]

    def assert_subscription_ended(self, path):
        log = self.manager_events(path)
        kinds = [e["ev"] for e in log]
        # One subscription, ended by the host before it released the manager.
        self.assertEqual(kinds.count("advise"), 1, kinds)
        self.assertEqual(kinds.count("unadvise"), 1, kinds)
        self.assertLess(kinds.index("unadvise"), kinds.index("released"))
        self.assertEqual([e["subscribed"] for e in log if e["ev"] == "released"], [0])
        self.assertEqual([e["live"] for e in log if e["ev"] == "exit"], [0])

    def wait_for(self, what, condition, timeout=10):
        deadline = time.monotonic() + timeout
        while not condition():
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.01)

    def page_results(self, log):
        return {e["tag"]: e.get("value") for e in events(log, "page-result")}

    def between(self, log, first, last):
        marks = {e["text"]: i for i, e in enumerate(log) if e["ev"] == "mark"}
        return log[marks[first]:marks[last]]

    def test_the_platform_is_back_at_once_with_one_attempt(self):
        run, address, port, reports, manager_log = self.start_offline(
            lambda address: [f"wait-committed {address}", "wait-ms 500", "close-window"])
        server = Platform(port=port)
        self.addCleanup(server.close)
        # Two reports at once (the system often sends a burst): still one attempt.
        signal = self.report(reports, INTERNET, INTERNET | LOCAL_AND_V6)
        while len(server.paths()) < 2 and time.monotonic() - signal < 10:
            time.sleep(0.005)
        asked = time.monotonic() - signal
        result, log = run.finish()
        print(f"\nthe platform tried and asked for {asked * 1000:.0f} ms after the system's report",
              flush=True)
        self.assert_clean_run(result, log)
        # The host's own try, then the engine's load: one of each.
        self.assertEqual(server.seen(), [("HEAD", "/inicio?a=1"), ("GET", "/inicio?a=1")])
        self.assertEqual(committed(log), [ROOT, address])
        self.assertEqual([e["uri"] for e in events(log, "navigate")], [address, ROOT, address])
        told = [e["told"] for e in self.manager_events(manager_log) if e["ev"] == "changed"]
        self.assertEqual(told, [1, 1])
        self.assert_subscription_ended(manager_log)

    def test_retries_that_fail_change_nothing_the_user_sees(self):
        # The platform still down: nothing listens, or something takes the connection and cuts
        # it (as a balancer in front of a platform that is down does).
        for down in ("refused", "reset"):
            with self.subTest(down):
                port = free_port()
                cut = DownPlatform("reset", port) if down == "reset" else None
                if cut:
                    self.addCleanup(cut.close)
                run, address, port, reports, manager_log = self.start_offline(lambda address: [
                    # Told that a link came up with nothing to reach: nothing is tried.
                    "wait-ms 1500", "mark network",
                    # Told the network is back; the platform's server is still down.
                    "wait-ms 1500", READ_MARKER.format(tag="after-network"),
                    "wait-page-results 2", "mark page-retry",
                    # The offline page reloads itself (its timer, its button).
                    f"navigate {ROOT}", "wait-navigations 4", "wait-ms 500",
                    READ_MARKER.format(tag="after-page-retry"), "wait-page-results 3",
                    "mark platform-back", "wait-ms 1500",
                    # The next reload once the platform is back.
                    f"navigate {ROOT}", f"wait-committed {address}", "wait-ms 300",
                    "close-window"], port=port)
                self.report(reports, NO_TRAFFIC)
                run.wait_mark("network")
                first_load = cut.requests() if cut else []
                self.report(reports, LOCAL_AND_V6)
                if cut:
                    self.wait_for("the host never tried the platform",
                                  lambda: len(cut.requests()) == 2)
                run.wait_mark("platform-back")
                tried = cut.requests() if cut else []
                if cut:
                    cut.close()
                server = Platform(port=port)
                self.addCleanup(server.close)
                result, log = run.finish()
                self.assert_clean_run(result, log)
                outage = self.between(log, "offline", "platform-back")
                # Not one navigation reached the address while it was down, and the runtime
                # never showed its error page.
                self.assertEqual([e for e in events(outage, "navigation-starting")
                                  if e["uri"] == address], [])
                after_offline = log[next(i for i, e in enumerate(log)
                                         if e["ev"] == "committed" and e["uri"] == ROOT):]
                self.assertEqual([e for e in events(after_offline, "committed")
                                  if e.get("error_page")], [])
                results = self.page_results(log)
                # The network's failed retry left the offline page's document as it was; the
                # page's own reload was spent on its retry, so the page opened again (a new
                # document, with its timer), as on Linux.
                self.assertEqual(results["put"], 1)
                self.assertEqual(results["after-network"], 1)
                self.assertEqual(results["after-page-retry"], 0)
                self.assertEqual([e["uri"] for e in events(log, "navigate")],
                                 [address, ROOT, ROOT, address])
                self.assertEqual(committed(log), [ROOT, ROOT, address])
                if cut:
                    # The engine's own first load, then one try for the network's return and one
                    # for the page's reload; none for the report without a network.
                    self.assertEqual(first_load, [("GET", "/inicio?a=1")])
                    self.assertEqual(tried, [("GET", "/inicio?a=1")] +
                                     [("HEAD", "/inicio?a=1")] * 2)
                # Back: one try, then the engine's one load.
                self.assertEqual(server.seen(), [("HEAD", "/inicio?a=1"), ("GET", "/inicio?a=1")])
                self.assert_subscription_ended(manager_log)

    def test_a_platform_that_takes_the_try_and_never_answers(self):
        port = free_port()
        run, address, port, reports, manager_log = self.start_offline(lambda address: [
            "mark burst", "wait-ms 8500", "wait-ms 8500", "mark after-limit",
            READ_MARKER.format(tag="after-limit"), "wait-page-results 2",
            # The next retry is allowed: the page's reload tries again...
            f"navigate {ROOT}", "mark second", "wait-ms 1500",
            # ...and its timer, or the network, during that try start no other.
            f"navigate {ROOT}", "mark network-again", "wait-ms 1500", "mark closing",
            # The window closes while the try still waits for its answer.
            "close-window"], port=port)
        silent = DownPlatform("silent", port)
        self.addCleanup(silent.close)
        self.report(reports, INTERNET)
        self.wait_for("the host never tried the platform", lambda: silent.requests())
        run.wait_mark("burst")
        # A burst of reports while the try is under way.
        self.report(reports, INTERNET, LOCAL_AND_V6)
        run.wait_mark("after-limit")
        during_first = silent.requests()
        run.wait_mark("network-again")
        self.report(reports, INTERNET)
        run.wait_mark("closing")
        tries = silent.requests()
        # Ended, cleanly, with the try's thread still waiting on the silent server.
        result, log = run.finish()
        self.assert_clean_run(result, log)
        # Nothing ever navigated to the address again: past the limit the try counted as a load
        # that stalled, the offline page, never replaced, kept its document.
        self.assertEqual([e for e in events(log, "navigation-starting") if e["uri"] == address],
                         [events(log, "navigation-starting")[0]])
        self.assertEqual(committed(log), [ROOT])
        self.assertEqual([e["uri"] for e in events(log, "navigate")], [address, ROOT])
        self.assertEqual(self.page_results(log)["after-limit"], 1)
        # One try at once: the burst started none beside the first; past the limit the page's
        # reload started the next, and neither its timer nor the network another.
        self.assertEqual(during_first, [("HEAD", "/inicio?a=1")])
        self.assertEqual(tries, [("HEAD", "/inicio?a=1")] * 2)
        self.assert_subscription_ended(manager_log)

    def test_a_navigation_of_the_users_during_a_try_wins(self):
        other = Platform()
        self.addCleanup(other.close)
        elsewhere = other.url + "/outra"
        run, address, port, reports, manager_log = self.start_offline(lambda address: [
            # The test reports the network's return: the try waits for its late answer...
            "wait-ms 1000",
            # ...while the user goes elsewhere, a load that is still under way when it comes.
            "hold-next-navigation", f"navigate {elsewhere}", "wait-held", "mark held",
            "wait-ms 3000", "mark answered", "commit", f"wait-committed {elsewhere}",
            "wait-ms 500", "close-window"])
        slow = DownPlatform("slow", port)
        self.addCleanup(slow.close)
        self.report(reports, INTERNET)
        run.wait_mark("held")
        tried_before_the_user = slow.requests()
        run.wait_mark("answered")
        answered_while_held = len(slow.answered)
        result, log = run.finish()
        self.assert_clean_run(result, log)
        self.assertEqual(tried_before_the_user, [("HEAD", "/inicio?a=1")],
                         "the try had not started before the user's navigation")
        self.assertEqual(answered_while_held, 1, "the try's answer came too late to judge")
        # The answer of a try the user's navigation overtook is dropped: it never takes the
        # web view to the address, and the user's page shows.
        self.assertEqual([e for e in events(log, "navigation-starting") if e["uri"] == address],
                         [events(log, "navigation-starting")[0]])
        self.assertEqual(committed(log), [ROOT, elsewhere])
        self.assertEqual([e["uri"] for e in events(log, "navigate")], [address, ROOT])
        self.assertEqual(slow.requests(), [("HEAD", "/inicio?a=1")])
        self.assertEqual(other.seen(), [("GET", "/outra")])
        self.assert_subscription_ended(manager_log)

    def test_an_attempt_that_does_not_answer_leaves_the_offline_page_as_it_was(self):
        run, address, port, reports, manager_log = self.start_offline(lambda address: [
            # The platform answers the try, then its document never comes (held before its
            # commit).
            "hold-next-navigation", "mark armed", "wait-held", "mark held",
            "wait-ms 8500", "wait-ms 8000", "mark stalled", "wait-ms 1000", "close-window"])
        server = Platform(port=port)
        self.addCleanup(server.close)
        run.wait_mark("armed")
        self.report(reports, INTERNET)
        result, log = run.finish()
        self.assert_clean_run(result, log)
        self.assertEqual(server.seen(), [("HEAD", "/inicio?a=1"), ("GET", "/inicio?a=1")])
        marks = {e["text"]: i for i, e in enumerate(log) if e["ev"] == "mark"}
        # Stopped at the limit; the offline page, never replaced, is not loaded again, and
        # nothing tries the platform once more.
        failed = [e for e in events(log, "navigation-failed") if e["uri"] == address]
        self.assertEqual(len(failed), 2, failed)
        self.assertEqual(committed(log), [ROOT])
        self.assertEqual([e["uri"] for e in events(log, "navigate")], [address, ROOT, address])
        self.assertEqual(events(log[marks["held"]:], "navigate"), [])
        self.assert_subscription_ended(manager_log)


class TheHostsOwnTry(OrvelaCase):
    """The try alone (address_probe_run.exe under Wine), against real loopback servers."""

    def test_an_answer_of_any_kind_is_reached_and_nothing_else_is(self):
        if not ADDRESS_PROBE_RUN or not os.path.exists(ADDRESS_PROBE_RUN):
            if os.environ.get("CI") == "true":
                raise AssertionError(f"missing built file {ADDRESS_PROBE_RUN!r}")
            self.skipTest("address_probe_run is not built")
        platform = Platform(routes={"/volta": (302, "/alvo"), "/erro": (500, "<p>x</p>"),
                                    "/nada": (404, "")})
        self.addCleanup(platform.close)
        folder = tempfile.mkdtemp(prefix="orvela-probe-")
        tls = Platform(tls=self_signed_certificate(folder))
        self.addCleanup(tls.close)
        cut = DownPlatform("reset")
        self.addCleanup(cut.close)
        silent = DownPlatform("silent")
        self.addCleanup(silent.close)
        limit = 1500
        cases = [
            # (address, outcome)
            (platform.url + "/volta?a=1#topo", "reached"),
            (platform.url + "/erro", "reached"),
            (platform.url + "/nada", "reached"),
            # Its certificate refused: the server was reached; the runtime's page says the rest.
            (tls.url + "/inicio", "reached"),
            (f"http://127.0.0.1:{free_port()}/inicio", "cannot connect"),
            ("http://nao-existe.invalid/inicio", "name not resolved"),
            (cut.url + "/inicio", "connection reset"),
            (silent.url + "/inicio?a=1", "no answer"),
            # Nothing the try can judge: the engine's load is the try.
            ("orvela://localhost/", "untried"),
        ]
        started = time.monotonic()
        # The silent server's try is last: the program ends while that try's thread waits on.
        result = self.session.run([ADDRESS_PROBE_RUN, str(limit)] + [a for a, _ in cases],
                                  timeout=90)
        print(f"\nthe tries took {time.monotonic() - started:.1f} s in all", flush=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [line.split("\t") for line in result.stdout.splitlines()]
        self.assertEqual([(a, line[0]) for (a, _), line in zip(cases, lines)], cases)
        # No answer is said at the limit, not before.
        self.assertGreaterEqual(int(lines[7][1]), limit)
        # One question each, a HEAD, never the redirect's target, the fragment never sent.
        self.assertEqual(platform.seen(), [("HEAD", "/volta?a=1"), ("HEAD", "/erro"),
                                           ("HEAD", "/nada")])
        self.assertEqual(tls.seen(), [])
        self.assertEqual(cut.requests(), [("HEAD", "/inicio")])
        self.assertEqual(silent.requests(), [("HEAD", "/inicio?a=1")])


class HistoryThroughAnOutage(OrvelaCase):
    def test_back_from_the_page_that_came_back_returns_to_the_one_before(self):
        # The back and forward keys and buttons both back ends' tests share.
        pairs = json.loads((CASES / "keys.json").read_text())["history"]
        server = Platform()
        self.addCleanup(server.close)
        a, b = server.url + "/inicio", server.url + "/b"
        script = ["wait-controller", f"wait-committed {a}",
                  # On page A, to page B while the platform cannot be reached.
                  f"navigate-unreachable {b}", f"wait-committed {ROOT}",
                  # The offline page's own reload: the platform is back, on B.
                  f"navigate {ROOT}", f"wait-committed {b}", "mark back-on-b"]
        for pair in pairs:
            script += [f"key {stand_in_keys(pair['back'])}", f"wait-committed {a}",
                       f"key {stand_in_keys(pair['forward'])}", f"wait-committed {b}"]
        script += ["wait-ms 300", "close-window"]
        result, log = self.run_orvela(script, url=a)
        self.assert_clean_run(result, log)
        mark = next(i for i, e in enumerate(log) if e["ev"] == "mark")
        after = log[mark:]
        # A and B in turn, never the offline page or B's error page in between: each key one
        # navigation, and the platform asked for B once more per step forward.
        self.assertEqual(committed(after), [a, b] * len(pairs))
        self.assertEqual(len(events(after, "navigation-starting")), 2 * len(pairs))
        self.assertEqual([e for e in events(after, "committed") if e.get("error_page")], [])
        # B came back through the host's try of it, then the engine's load.
        self.assertEqual(server.seen(), [("GET", "/inicio"), ("HEAD", "/b"), ("GET", "/b")] +
                         [("GET", "/inicio"), ("GET", "/b")] * len(pairs))


if __name__ == "__main__":
    unittest.main()
