"""The local origin is the program's alone: a remote page can neither send the window there,
nor frame it, nor load anything from it, while the host itself still opens it. Judged by what the
remote page itself observes (each way's outcome, reported to the test's server) and by what the
local scheme's handler answered (status and bytes, reported as the answer is handed over)."""

import json
import time
import urllib.parse

from orvela_test import LOCAL_ROOT, E2ETestCase, RecordingServer

# Each page tries one way to the local origin once it is loaded, after telling the server that
# it is about to, and reports what it saw: report(outcome) requests /observed/<name>?<outcome>.
ATTEMPT = """<!doctype html><title>%(name)s</title>%(html)s<script>
  const report = (outcome) => fetch("/observed/%(name)s?" + encodeURIComponent(
      JSON.stringify(outcome)));
  fetch("/attempted/%(name)s").then(() => { %(js)s });
</script>"""

# Ways that load something into the page: what the page got back.
LOADS = {
    "script": "const s = document.createElement('script');"
              "s.onload = () => report('loaded'); s.onerror = () => report('failed');"
              "s.src = 'orvela://localhost/offline.js'; document.head.appendChild(s);",
    "fetch": "fetch('orvela://localhost/offline.js').then(async (r) =>"
             " report('ok ' + r.status + ' ' + (await r.text()).length),"
             " () => report('failed'));",
    "fetch-no-cors": "fetch('orvela://localhost/', {mode: 'no-cors'}).then((r) =>"
                     " report('ok ' + r.type), () => report('failed'));",
    "xhr": "const x = new XMLHttpRequest(); x.open('GET', 'orvela://localhost/');"
           "x.onload = () => report('ok ' + x.status + ' ' + x.responseText.length);"
           "x.onerror = () => report('failed'); x.send();",
    "image": "const i = new Image(); i.onload = () => report('loaded ' + i.naturalWidth);"
             "i.onerror = () => report('failed'); i.src = 'orvela://localhost/index.html';",
    # A frame: the page cannot see inside another origin's frame, so only that it did not
    # become the local page; the handler's answers say the rest.
    "iframe": "const f = document.createElement('iframe'); let told = false;"
              "const tell = (what) => { if (told) return; told = true; let at;"
              " try { at = f.contentWindow.location.href; } catch (e) { at = 'not readable'; }"
              " report(what + ' ' + at); };"
              "f.onload = () => tell('frame loaded');"
              "setTimeout(() => tell('frame not loaded'), 1500);"
              "f.src = 'orvela://localhost/'; document.body.appendChild(f);",
}
# Ways that would take the whole window there: the window must stay on the remote page.
NAVIGATIONS = {
    "location": ("", "location.href = 'orvela://localhost/';"),
    "location-other-host": ("", "location.href = 'orvela://other/';"),
    "location-capitals": ("", "location.href = 'ORVELA://localhost/';"),
    "form": ("<form id=f action='orvela://localhost/'></form>", "f.submit();"),
    "meta-refresh": ("<meta http-equiv=refresh content='0;url=orvela://localhost/'>", ""),
    "window-open": ("", "open('orvela://localhost/');"),
    "redirect": ("", "location.href = '/to-local';"),
}
# What the page sees when nothing of the local origin reaches it.
NOTHING = {"script": "failed", "fetch": "failed", "fetch-no-cors": "failed", "xhr": "failed",
           "image": "failed"}


class LocalOriginIsTheProgramsAlone(E2ETestCase):
    def setUp(self):
        super().setUp()
        pages = {f"/case/{name}": ATTEMPT % {"name": name, "html": "", "js": js}
                 for name, js in LOADS.items()}
        pages.update({f"/case/{name}": ATTEMPT % {"name": name, "html": html, "js": js}
                      for name, (html, js) in NAVIGATIONS.items()})
        # The same ways at the page's own origin: the reports are seen when something loads.
        pages["/case/own-origin"] = ATTEMPT % {
            "name": "own-origin", "html": "",
            "js": "fetch('/own.js').then(async (r) => report('ok ' + r.status + ' ' +"
                  " (await r.text()).length), () => report('failed'));"}
        pages["/own.js"] = "void 0;"
        pages["/back"] = ATTEMPT % {"name": "back", "html": "", "js": "history.back();"}
        self.server = RecordingServer(pages=pages, redirects={"/to-local": LOCAL_ROOT})
        self.addCleanup(self.server.close)
        self.app = self.launch(url=self.server.url + "/")
        self.app.wait_load(self.server.url + "/")

    def answered(self, start):
        """What the local scheme's handler handed over since start: (uri, status, bytes)."""
        return [(e["uri"], e["status"], e["bytes"]) for e in self.app.events[start:]
                if e.get("event") == "local-request"]

    def observed(self, name):
        prefix = f"/observed/{name}?"
        return [json.loads(urllib.parse.unquote(p[len(prefix):])) for p in self.server.paths()
                if p.startswith(prefix)]

    def attempt(self, page, name, report=False):
        """Opens the remote page as the host would and lets it try; returns the index of the
        events that came after."""
        start = len(self.app.events)
        url = self.server.url + page
        self.app.request("navigate", url=url)
        self.app.wait_load(url, start=start)
        deadline = time.monotonic() + 10
        while f"/attempted/{name}" not in self.server.paths() or (
                report and not self.observed(name)):
            self.assertLess(time.monotonic(), deadline, f"{name} never tried or never told")
            time.sleep(0.05)
        # Long enough for a load the page started to commit, or a request to be answered.
        time.sleep(1.5)
        self.assertEqual(self.app.eval("return location.href"), url)
        return start

    def test_what_a_remote_page_gets_of_the_local_origin_is_nothing(self):
        # The reports reach the server when something does load.
        self.attempt("/case/own-origin", "own-origin", report=True)
        self.assertEqual(self.observed("own-origin"), ["ok 200 7"])
        for name in LOADS:
            with self.subTest(way=name):
                start = self.attempt(f"/case/{name}", name, report=True)
                seen = self.observed(name)
                self.assertEqual(len(seen), 1, seen)
                if name == "iframe":
                    self.assertNotIn("orvela:", seen[0].lower())
                else:
                    self.assertEqual(seen, [NOTHING[name]])
                # The handler handed over no bytes of the local origin to this page.
                self.assertEqual([a for a in self.answered(start) if a[1] != 0], [])

    def test_remote_pages_cannot_take_the_window_there(self):
        for name in NAVIGATIONS:
            with self.subTest(way=name):
                start = self.attempt(f"/case/{name}", name)
                self.assertEqual([a for a in self.answered(start) if a[1] != 0], [])
                self.assertEqual([e["uri"] for e in self.app.events[start:]
                                  if e.get("event") == "load" and
                                  e["uri"].lower().startswith("orvela:")], [])
        self.assertIn("/to-local", self.server.paths())

    def test_the_host_still_opens_the_local_page_and_pages_cannot_go_back_to_it(self):
        # What the offline route does after a failed load: the host itself sends the window to
        # the local page, from a remote one; the handler hands over the page and its script.
        start = len(self.app.events)
        self.app.request("navigate", url=LOCAL_ROOT)
        self.app.wait_load(LOCAL_ROOT, start=start)
        answered = self.answered(start)
        self.assertEqual([(u, s) for u, s, _ in answered],
                         [(LOCAL_ROOT, 200), (LOCAL_ROOT + "offline.js", 200)])
        self.assertTrue(all(size > 0 for _, _, size in answered), answered)
        # The page the user sees is the offline page, with its script run.
        self.assertTrue(self.app.eval("return document.body.innerText.includes('Sem conexão')"))
        self.assertEqual(self.app.eval(
            "return await window.__orvela_host__.invoke('window|title')"), "Orvela")
        # The next remote page may not take the window back there through its history.
        start = self.attempt("/back", "back")
        self.assertEqual([a for a in self.answered(start) if a[1] != 0], [])


if __name__ == "__main__":
    import unittest
    unittest.main()
