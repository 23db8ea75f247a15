"""New windows as users expect them: window.open gives an in-app window in the same session,
a link the user clicks to another site opens the default browser, one to the same site an in-app
window, and mailto: reaches the mail program. Handlers are recording programs registered in the
test's own XDG folders."""

import json
import re
from pathlib import Path

from orvela_test import E2ETestCase, run_x, wait_until
from shell_support import (Platform, click_element, click_widget, read_lines, register_handlers,
                           settle, texts, wait_text)

PAGE = """<!doctype html><meta charset="utf-8"><title>abre</title>
<body style="margin:0">
<button id="abrir" style="position:absolute;left:0;top:0;width:300px;height:80px">abrir</button>
<a id="fora" target="_blank" href="{other}/fora?x=1"
   style="position:absolute;left:0;top:100px;width:300px;height:80px;display:block">fora</a>
<a id="aqui" target="_blank" href="/aqui"
   style="position:absolute;left:0;top:200px;width:300px;height:80px;display:block">aqui</a>
<a id="email" href="mailto:alguem@example.com?subject=Oi"
   style="position:absolute;left:0;top:300px;width:300px;height:80px;display:block">email</a>
<a id="sair" href="/sair"
   style="position:absolute;left:0;top:500px;width:300px;height:80px;display:block">sair</a>
<a id="nenhum" href="orvela-teste-sem-programa:x"
   style="position:absolute;left:0;top:400px;width:300px;height:80px;display:block">nenhum</a>
<a id="artigo" href="{other}/artigo"
   style="position:absolute;left:400px;top:700px;width:300px;height:60px;display:block">artigo</a>
<button id="muitas" style="position:absolute;left:400px;top:400px;width:300px;height:80px">muitas</button>
<button id="outro" style="position:absolute;left:400px;top:500px;width:300px;height:80px">outro</button>
<button id="vazia" style="position:absolute;left:400px;top:600px;width:300px;height:80px">vazia</button>
<script>
  document.cookie = "sessao=abc";
  window.abertas = [];
  // One click, two hundred windows asked for.
  document.getElementById("muitas").addEventListener("click", () => {{
    for (let i = 0; i < 200; i++) window.abertas.push(window.open(window.destino + "?n=" + i));
  }});
  document.getElementById("outro").addEventListener("click", () => {{
    window.open("{other}/popup-fora");
  }});
  // A blank pop-up sent to another site afterwards.
  document.getElementById("vazia").addEventListener("click", () => {{
    const w = window.open("");
    setTimeout(() => {{ w.location = "{other}/depois"; }}, 300);
  }});
  window.destino = "/popup";
  window.recebido = [];
  window.features = "";
  addEventListener("message", (e) => window.recebido.push(e.data));
  document.getElementById("abrir").addEventListener("click", () => {{
    window.popup = window.open("/popup", "entrar", window.features);
  }});
</script>"""

# The table the GTK and the Win32 tests share.
TABLE = json.loads((Path(__file__).resolve().parents[1] / "shell" / "cases" /
                    "new_windows.json").read_text())
# How this page asks for each (how, site) of the table: the element clicked, and the page asked
# for (on the platform's server or the other site's).
ELEMENTS = {("window.open", "same"): ("#abrir", "server", "/popup"),
            ("link", "same"): ("#aqui", "server", "/aqui"),
            ("window.open", "other"): ("#outro", "other", "/popup-fora"),
            ("link", "other"): ("#fora", "other", "/fora?x=1"),
            ("window.open", "blank, then other"): ("#vazia", "other", "/depois")}

# Runs as it loads, with no user action behind it.
ALONE = """<!doctype html><title>sozinho</title><script>
  window.open("mailto:sem-clique@example.com");
  location.href = "mailto:sem-clique@example.com";
</script>"""

POPUP = """<!doctype html><title>entrar</title><p>pop-up
<script>
  window.opener.postMessage("oi " + document.cookie, "*");
  addEventListener("message", (e) => {{ if (e.data === "fecha") window.close(); }});
</script>"""


class NewWindows(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.other = Platform(host="localhost")
        self.addCleanup(self.other.close)
        self.server = Platform(routes={"/popup": (200, POPUP.format()), "/sozinho": (200, ALONE),
                                      "/sair": (302, "mailto:suporte@example.com")})
        self.server.routes["/"] = (200, PAGE.format(other=self.other.url))
        self.addCleanup(self.server.close)
        self.logs = register_handlers(self.home, {
            "browser": ["x-scheme-handler/http", "x-scheme-handler/https"],
            "mail": ["x-scheme-handler/mailto"]})
        self.app = self.launch(url=self.server.url + "/")
        self.xid = self.app.window()
        self.app.wait_load(self.server.url + "/")

    def new_window(self, before):
        return wait_until(lambda: [w for w in self.display.client_windows() if w not in before],
                          20, message="a new window")[0]

    def geometry(self, xid):
        info = run_x(self.display, "xwininfo", "-id", str(xid))
        return tuple(int(re.search(rf"{name}: +(-?\d+)", info).group(1))
                     for name in ("Absolute upper-left X", "Absolute upper-left Y", "Width",
                                  "Height"))

    def test_window_open_gives_an_in_app_window_in_the_same_session(self):
        main = self.geometry(self.xid)
        for features, size in [("width=420,height=320", (420, 320)), ("", main[2:])]:
            with self.subTest(features=features or "none"):
                before = self.display.client_windows()
                self.app.eval(f"window.recebido = []; window.features = {features!r}; return 1")
                click_element(self.app, self.display, self.xid, "#abrir")
                popup = self.new_window(before)
                # The opener hears from it, with the session's cookie.
                wait_until(lambda: self.app.eval("return window.recebido"), 20,
                           message="a message from the pop-up")
                self.assertEqual(self.app.eval("return window.recebido"), ["oi sessao=abc"])
                # The size asked for; without one, the main window's.
                wait_until(lambda: self.geometry(popup)[2:] == size, 10,
                           message=f"the pop-up at {size}, not {self.geometry(popup)[2:]}")
                # window.close() from the page closes it.
                self.app.eval("window.popup.postMessage('fecha', '*'); return 1")
                wait_until(lambda: popup not in self.display.client_windows(), 20,
                           message="the pop-up to close")
                self.assertTrue(self.app.eval("return window.popup.closed"))
        self.assertEqual(self.server.paths().count("/popup"), 2)
        self.assertEqual(read_lines(self.logs["browser"]), [])

    def test_each_request_of_the_shared_table(self):
        main = self.geometry(self.xid)
        for case in TABLE["requests"]:
            with self.subTest(case["name"]):
                selector, where, path = ELEMENTS[(case["how"], case["site"])]
                server = self.server if where == "server" else self.other
                before = self.display.client_windows()
                requests = list(server.paths())
                click_element(self.app, self.display, self.xid, selector)
                if case["opens"] == "app":
                    popup = self.new_window(before)
                    wait_until(lambda: path in server.paths()[len(requests):], 20,
                               message="the in-app window's page")
                    # At the main window's size (not a tiny one), near it.
                    wait_until(lambda: self.geometry(popup)[2:] == main[2:], 10,
                               message=f"the window at {main[2:]}, not {self.geometry(popup)[2:]}")
                    x, y = self.geometry(popup)[:2]
                    self.assertLess(abs(x - main[0]), 100, (x, y, main))
                    self.assertLess(abs(y - main[1]), 100, (x, y, main))
                    self.assertEqual(read_lines(self.logs["browser"]), [])
                    run_x(self.display, "wmctrl", "-i", "-c", hex(popup))
                    wait_until(lambda: popup not in self.display.client_windows(), 20,
                               message="closing")
                else:
                    wait_until(lambda: read_lines(self.logs["browser"]), 20, message="the browser")
                    self.assertEqual(read_lines(self.logs["browser"]), [server.url + path])
                    # No window of ours is left, and the other site was never asked by one
                    # (a blank window's own load of the address it was sent to aside).
                    wait_until(lambda: self.display.client_windows() == before, 20,
                               message="no window of ours")
                    if not case["site"].startswith("blank"):
                        self.assertEqual(self.other.paths(), [])
                    open(self.logs["browser"], "w").close()
                # Closing it leaves the main window as it was.
                self.assertEqual(self.app.eval("return location.href"), self.server.url + "/")

    def popup_labels(self):
        with self.app.events_changed:
            return [e["label"] for e in self.app.events
                    if e.get("event") == "mapped" and e["label"].startswith("popup-")]

    def test_a_pop_up_has_no_channel_to_the_host(self):
        listen = ("window.respostas = [];"
                  "addEventListener('__orvela_host__:answer', (e) => window.respostas.push("
                  "JSON.parse(e.detail).reply)); return 1")
        raw = ("dispatchEvent(new CustomEvent('__orvela_host__:call', {detail: "
               "'ID:' + JSON.stringify({command: 'window|title'})})); return 1")
        self.app.eval(listen)
        before = self.display.client_windows()
        click_element(self.app, self.display, self.xid, "#abrir")
        self.new_window(before)
        label = wait_until(self.popup_labels, 20, message="the pop-up's view")[-1]
        wait_until(lambda: self.app.eval("return location.pathname", label=label) == "/popup", 20,
                   message="the pop-up's page")
        self.app.eval(listen, label=label)
        # A raw call from the pop-up, and one through the page's own object there.
        self.app.eval(raw.replace("ID", "abc"), label=label)
        self.app.eval("window.resultado = 'sem resposta';"
                      "if (window.__orvela_host__) window.__orvela_host__.invoke('window|title')"
                      ".then((v) => { window.resultado = 'ok ' + v; },"
                      "      (e) => { window.resultado = 'recusado ' + e; }); return 1",
                      label=label)
        # The main window's own call is answered, in the main window only.
        self.app.eval(raw.replace("ID", "main1"))
        wait_until(lambda: self.app.eval("return window.respostas"), 20, message="main's answer")
        settle(1.5)
        self.assertEqual(self.app.eval("return window.respostas"), ["main1"])
        self.assertEqual(self.app.eval("return window.respostas", label=label), [])
        self.assertEqual(self.app.eval("return window.resultado", label=label), "sem resposta")

    def test_one_click_opens_two_windows_and_a_few_at_most(self):
        bounds = TABLE["bounds"]
        for destination, where in [("/popup", "app"), (self.other.url + "/muitas", "browser")]:
            with self.subTest(where):
                before = self.display.client_windows()
                self.app.eval(f"window.destino = {destination!r}; return 1")
                click_element(self.app, self.display, self.xid, "#muitas")
                settle(2)
                if where == "app":
                    self.assertEqual(len(set(self.display.client_windows()) - set(before)),
                                     bounds["per_press"])
                    self.assertEqual(len([p for p in self.server.paths()
                                          if p.startswith("/popup?n=")]), bounds["per_press"])
                else:
                    self.assertEqual(len(read_lines(self.logs["browser"])), bounds["per_press"])
                    self.assertEqual(self.display.client_windows(), before)
                # The opener's window says so.
                wait_text(self.app, self.xid, bounds["notice"])
        # Click after click, no more than a few in-app windows at once.
        self.app.eval("window.destino = '/popup'; return 1")
        for _ in range(4):
            click_element(self.app, self.display, self.xid, "#muitas")
            settle(1)  # the new windows map (and take the focus) before the next click
        settle(1)
        popups = [w for w in self.display.client_windows() if w != self.xid]
        self.assertEqual(len(popups), bounds["open_at_once"])
        # Closing one makes room for one more.
        run_x(self.display, "wmctrl", "-i", "-c", hex(popups[0]))
        wait_until(lambda: popups[0] not in self.display.client_windows(), 20, message="closing")
        click_element(self.app, self.display, self.xid, "#muitas")
        settle(2)
        self.assertEqual(len([w for w in self.display.client_windows() if w != self.xid]),
                         bounds["open_at_once"])

    def test_another_sites_page_in_the_main_window_is_named_in_a_bar(self):
        case = next(c for c in TABLE["other_site_notice"] if c["connection"] == "http")
        self.assertNotIn("gtk", case.get("not played", {}))
        bar = case["text"].format(origin=self.other.url)
        self.assertFalse([t for t in texts(self.app, self.xid) if "fora da Orvela" in t])
        start = len(self.app.events)
        click_element(self.app, self.display, self.xid, "#artigo")
        self.app.wait_load(self.other.url + "/artigo", start=start)
        wait_text(self.app, self.xid, bar)
        # Its button hands the page to the browser, with a real click.
        click_widget(self.display, self.xid, wait_text(self.app, self.xid, "Abrir no navegador"))
        wait_until(lambda: read_lines(self.logs["browser"]), 20, message="the browser")
        self.assertEqual(read_lines(self.logs["browser"]), [self.other.url + "/artigo"])
        # Back on the platform's page the bar is gone.
        start = len(self.app.events)
        self.app.eval("history.back(); return 1")
        self.app.wait_load(self.server.url + "/", start=start)
        wait_until(lambda: bar not in texts(self.app, self.xid), 10, message="the bar to go")
        self.assertNotIn("Abrir no navegador", texts(self.app, self.xid))

    def test_mailto_reaches_the_mail_program(self):
        click_element(self.app, self.display, self.xid, "#email")
        wait_until(lambda: read_lines(self.logs["mail"]), 20, message="the mail program")
        self.assertEqual(read_lines(self.logs["mail"]), ["mailto:alguem@example.com?subject=Oi"])
        settle(1)
        self.assertEqual(self.app.eval("return location.href"), self.server.url + "/")
        # A link whose server sends the user on to mailto: too.
        click_element(self.app, self.display, self.xid, "#sair")
        wait_until(lambda: len(read_lines(self.logs["mail"])) == 2, 20, message="the redirect")
        self.assertEqual(read_lines(self.logs["mail"])[1], "mailto:suporte@example.com")
        self.assertIn("/sair", self.server.paths())
        self.assertEqual(read_lines(self.logs["browser"]), [])

    def test_a_page_cannot_start_another_program_without_the_user(self):
        alone = self.server.url + "/sozinho"
        self.app.eval(f"location.href = {alone!r}; return 1")
        self.app.wait_load(alone)
        # Said in the window, not dropped unseen.
        wait_text(self.app, self.xid, "Esta página tentou abrir “mailto:sem-clique@example.com” "
                  "sem um clique seu; nada foi aberto.")
        settle(1)
        self.assertEqual(read_lines(self.logs["mail"]), [])
        self.assertEqual(self.app.eval("return location.href"), alone)


if __name__ == "__main__":
    import unittest
    unittest.main()
