"""Loads on Win32 + WebView2, orvela.exe under Wine on the stand-in engine: the network's return,
and the history kept through an outage.

The network's return is reported by a stand-in of Windows' network list manager registered in
the prefix (Wine's own takes the subscription but never reports a change, and neither do its
iphlpapi notifications, even when a link of a network namespace goes down and up). The test
writes the system's report; what happens is read from outside: the loopback server's log, the
stand-in engine's log of navigations and documents, and the stand-in manager's log of
subscriptions. Keys and mouse buttons are real input (the stand-in's key step, SendInput).

Environment: ORVELA_EXE, WEBVIEW2_STANDIN, NETWORK_STANDIN (the manager's DLL).
"""

import json
import os
import sys
import time
import unittest
from pathlib import Path

from orvela_wine import ROOT, OrvelaCase, events, win_path
from test_shell import CASES, committed, stand_in_keys

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from shell_support import Platform, free_port  # noqa: E402

NETWORK_STANDIN = os.environ.get("NETWORK_STANDIN", "")
# In place of Wine's netprofm, in this prefix only (Wine reads no per-user class registrations).
MANAGER = r"HKLM\Software\Classes\CLSID\{DCB00C01-570F-4A9B-8D69-199FDBA5723B}\InprocServer32"
# NLM_CONNECTIVITY flags, as the system reports them.
NO_TRAFFIC = 0x1          # IPV4_NOTRAFFIC: a link, nothing to reach
INTERNET = 0x40           # IPV4_INTERNET
LOCAL_AND_V6 = 0x220      # IPV4_LOCALNETWORK | IPV6_LOCALNETWORK


class NetworkBack(OrvelaCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not NETWORK_STANDIN or not os.path.exists(NETWORK_STANDIN):
            if os.environ.get("CI") == "true":
                raise AssertionError(f"missing built file {NETWORK_STANDIN!r}")
            raise unittest.SkipTest("the network stand-in is not built")
        if cls.session:
            cls.session.reg("add", MANAGER, "/ve", "/d", win_path(NETWORK_STANDIN), "/f")
            cls.session.reg("add", MANAGER, "/v", "ThreadingModel", "/d", "Both", "/f")

    def start_offline(self, script_after):
        """orvela.exe on an address nobody answers yet, the offline page shown, subscribed to the
        manager; script_after(address) is the rest of the stand-in's script. Returns the run, the
        address, its port, the file the system's reports go to and the manager's log."""
        port = free_port()
        address = f"http://127.0.0.1:{port}/inicio?a=1"
        n = self.runs + 1
        reports = os.path.join(self.session.root, f"network-{n}.txt")
        manager_log = os.path.join(self.session.root, f"network-log-{n}.jsonl")
        open(reports, "w").close()
        run = self.start(["wait-controller", f"wait-committed {ROOT}", "mark offline"] +
                         script_after(address), url=address,
                         extra_env={"ORVELA_NETWORK_STANDIN": win_path(reports),
                                    "ORVELA_NETWORK_STANDIN_LOG": win_path(manager_log)})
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

    def test_the_platform_is_back_at_once_with_one_attempt(self):
        run, address, port, reports, manager_log = self.start_offline(
            lambda address: [f"wait-committed {address}", "wait-ms 500", "close-window"])
        server = Platform(port=port)
        self.addCleanup(server.close)
        # Two reports at once (the system often sends a burst): still one attempt.
        signal = self.report(reports, INTERNET, INTERNET | LOCAL_AND_V6)
        while not server.paths() and time.monotonic() - signal < 10:
            time.sleep(0.005)
        asked = time.monotonic() - signal
        result, log = run.finish()
        print(f"\nthe platform asked {asked * 1000:.0f} ms after the system's report", flush=True)
        self.assert_clean_run(result, log)
        self.assertEqual(server.paths(), ["/inicio?a=1"])
        self.assertEqual(committed(log), [ROOT, address])
        self.assertEqual([e["uri"] for e in events(log, "navigate")], [address, ROOT, address])
        told = [e["told"] for e in self.manager_events(manager_log) if e["ev"] == "changed"]
        self.assertEqual(told, [1, 1])
        self.assert_subscription_ended(manager_log)

    def test_a_report_without_a_network_or_a_failed_attempt_changes_nothing_more(self):
        run, address, port, reports, manager_log = self.start_offline(lambda address: [
            # Told that a link came up with nothing to reach: nothing happens.
            "mark no-traffic", "wait-ms 1500", "mark network",
            # Told the network is back while the platform still refuses: one attempt, and the
            # offline page stays the page shown.
            "wait-navigations 4", f"wait-committed {ROOT}", "wait-ms 1500", "close-window"])
        run.wait_mark("no-traffic")
        self.report(reports, NO_TRAFFIC)
        run.wait_mark("network")
        self.report(reports, LOCAL_AND_V6)
        result, log = run.finish()
        self.assert_clean_run(result, log)
        marks = [i for i, e in enumerate(log) if e["ev"] == "mark"]
        between = log[marks[1]:marks[2]]
        self.assertEqual(events(between, "navigate"), [])
        # The first load, and the one attempt the report gave; each time the offline page.
        attempts = [e for e in events(log, "fetch") if e["uri"] == address]
        self.assertEqual([e.get("error") for e in attempts], ["cannot connect"] * 2)
        self.assertEqual(committed(log), [ROOT, ROOT])
        self.assertEqual([e["uri"] for e in events(log, "navigate")],
                         [address, ROOT, address, ROOT])
        self.assert_subscription_ended(manager_log)

    def test_an_attempt_that_does_not_answer_leaves_the_offline_page_as_it_was(self):
        run, address, port, reports, manager_log = self.start_offline(lambda address: [
            # The platform accepts the attempt and never answers (held before its commit).
            "hold-next-navigation", "mark armed", "wait-held", "mark held",
            "wait-ms 8500", "wait-ms 8000", "mark stalled", "wait-ms 1000", "close-window"])
        server = Platform(port=port)
        self.addCleanup(server.close)
        run.wait_mark("armed")
        self.report(reports, INTERNET)
        result, log = run.finish()
        self.assert_clean_run(result, log)
        self.assertEqual(server.paths(), ["/inicio?a=1"])
        marks = {e["text"]: i for i, e in enumerate(log) if e["ev"] == "mark"}
        # Stopped at the limit; the offline page, never replaced, is not loaded again, and
        # nothing tries the platform once more.
        failed = [e for e in events(log, "navigation-failed") if e["uri"] == address]
        self.assertEqual(len(failed), 2, failed)
        self.assertEqual(committed(log), [ROOT])
        self.assertEqual([e["uri"] for e in events(log, "navigate")], [address, ROOT, address])
        self.assertEqual(events(log[marks["held"]:], "navigate"), [])
        self.assert_subscription_ended(manager_log)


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
        self.assertEqual(server.paths(), ["/inicio", "/b"] + ["/inicio", "/b"] * len(pairs))


if __name__ == "__main__":
    unittest.main()
