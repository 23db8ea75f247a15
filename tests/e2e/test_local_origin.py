"""The local origin is the program's alone: a remote page can neither send the window there,
nor frame it, nor load anything from it, while the host itself still opens it. What the local
origin answers is read from the program's own report of every request it gets (test builds)."""

import time

from orvela_test import LOCAL_ROOT, E2ETestCase, RecordingServer

# Each page tries one way to the local origin once it is loaded, after telling the server that
# it is about to.
ATTEMPT = """<!doctype html><title>%(name)s</title>%(html)s<script>
  fetch("/attempted/%(name)s").then(() => { %(js)s });
</script>"""

CASES = {
    "location": ("", "location.href = 'orvela://localhost/';"),
    "location-other-host": ("", "location.href = 'orvela://other/';"),
    "location-capitals": ("", "location.href = 'ORVELA://localhost/';"),
    "form": ("<form id=f action='orvela://localhost/'></form>", "f.submit();"),
    "meta-refresh": ("<meta http-equiv=refresh content='0;url=orvela://localhost/'>", ""),
    "iframe": ("", "const f = document.createElement('iframe');"
                   "f.src = 'orvela://localhost/'; document.body.appendChild(f);"),
    "script": ("", "const s = document.createElement('script');"
                   "s.src = 'orvela://localhost/offline.js'; document.head.appendChild(s);"),
    "fetch": ("", "fetch('orvela://localhost/offline.js').catch(() => {});"),
    "fetch-no-cors": ("", "fetch('orvela://localhost/', {mode: 'no-cors'}).catch(() => {});"),
    "xhr": ("", "const x = new XMLHttpRequest(); x.open('GET', 'orvela://localhost/');"
                "x.send();"),
    "window-open": ("", "open('orvela://localhost/');"),
    "redirect": ("", "location.href = '/to-local';"),
}


class LocalOriginIsTheProgramsAlone(E2ETestCase):
    def setUp(self):
        super().setUp()
        pages = {f"/case/{name}": ATTEMPT % {"name": name, "html": html, "js": js}
                 for name, (html, js) in CASES.items()}
        pages["/back"] = ATTEMPT % {"name": "back", "html": "", "js": "history.back();"}
        self.server = RecordingServer(pages=pages, redirects={"/to-local": LOCAL_ROOT})
        self.addCleanup(self.server.close)
        self.app = self.launch(url=self.server.url + "/")
        self.app.wait_load(self.server.url + "/")

    def local_requests(self, start, served=True):
        return [e["uri"] for e in self.app.events[start:]
                if e.get("event") == "local-request" and e["served"] == served]

    def attempt(self, page, name):
        """Opens the remote page as the host would and lets it try; returns the index of the
        events that came after."""
        start = len(self.app.events)
        url = self.server.url + page
        self.app.request("navigate", url=url)
        self.app.wait_load(url, start=start)
        deadline = time.monotonic() + 10
        while f"/attempted/{name}" not in self.server.paths():
            self.assertLess(time.monotonic(), deadline, f"{name} never tried")
            time.sleep(0.05)
        # Long enough for a load the page started to commit, or a request to be answered.
        time.sleep(1.5)
        self.assertEqual(self.app.eval("return location.href"), url)
        return start

    def test_remote_pages_reach_nothing_on_the_local_origin(self):
        for name in CASES:
            with self.subTest(way=name):
                start = self.attempt(f"/case/{name}", name)
                self.assertEqual(self.local_requests(start), [])
                self.assertEqual([e["uri"] for e in self.app.events[start:]
                                  if e.get("event") == "load" and
                                  e["uri"].lower().startswith("orvela:")], [])
        self.assertIn("/to-local", self.server.paths())

    def test_the_host_still_opens_the_local_page_and_pages_cannot_go_back_to_it(self):
        # What the offline route does after a failed load: the host itself sends the window to
        # the local page, from a remote one.
        start = len(self.app.events)
        self.app.request("navigate", url=LOCAL_ROOT)
        self.app.wait_load(LOCAL_ROOT, start=start)
        self.assertEqual(self.local_requests(start),
                         [LOCAL_ROOT, LOCAL_ROOT + "offline.js"])
        self.assertEqual(self.app.eval(
            "return await window.__orvela_host__.invoke('window|title')"), "Orvela")
        # The next remote page may not take the window back there through its history.
        start = self.attempt("/back", "back")
        self.assertEqual(self.local_requests(start), [])
