"""A loopback platform that answers badly on purpose, for the tests and benchmark of loads.

Modes, switchable while it runs:
  refuse   nobody listens on the port: connections are refused
  hang     the connection is accepted and nothing is ever sent
  stall    the response headers are sent, then nothing
  slow     a whole page, one byte every 100 ms
  octet    application/octet-stream with no name
  empty    200 with an empty body
  cut      a body that ends before its announced length
  ok       a small page, one colour all over (PAGE_COLOUR)
Every request is logged with its time (time.monotonic()) and the mode that answered it."""

import socket
import threading
import time

PAGE_COLOUR = (0, 160, 80)
PAGE = ("<!doctype html><html lang=pt-BR><title>plataforma</title>"
        "<body style='margin:0;min-height:100vh;background:rgb(0, 160, 80)'>"
        "<h1 style='margin:0;font:40px sans-serif;color:#fff'>Plataforma</h1>"
        "<p><a id=b href='/b'>B</a></p></body></html>")
MODES = ("refuse", "hang", "stall", "slow", "octet", "empty", "cut", "ok")


class LoadServer:
    def __init__(self, mode="ok", port=0, slow_interval=0.1, paths=None, pages=None):
        self.lock = threading.Lock()
        # Paths answered in a mode of their own, whatever the server's; pages: HTML by path.
        self.paths = dict(paths or {})
        self.pages = dict(pages or {})
        self.log = []  # (time, mode, request line)
        self.slow_interval = slow_interval
        self.held = []
        self.closed = False
        probe = socket.socket()
        probe.bind(("127.0.0.1", port))
        self.port = probe.getsockname()[1]
        probe.close()
        self.url = f"http://127.0.0.1:{self.port}"
        self.listener = None
        self.mode = None
        self.set_mode(mode)

    # --- control -----------------------------------------------------------------------------

    def set_mode(self, mode):
        assert mode in MODES, mode
        with self.lock:
            self.mode = mode
        if mode == "refuse":
            self._stop_listening()
        elif self.listener is None:
            self._listen()

    def requests(self, path=None):
        """The logged requests [(time, mode, path)], of one path when given."""
        with self.lock:
            return [r for r in self.log if path is None or r[2] == path]

    def close(self):
        self.closed = True
        self._stop_listening()
        with self.lock:
            held, self.held = self.held, []
        for c in held:
            try:
                c.close()
            except OSError:
                pass

    # --- serving -----------------------------------------------------------------------------

    def _listen(self):
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        for _ in range(100):
            try:
                s.bind(("127.0.0.1", self.port))
                break
            except OSError:
                time.sleep(0.05)
        else:
            raise RuntimeError(f"port {self.port} stays taken")
        s.listen(64)
        self.listener = s
        threading.Thread(target=self._accept, args=(s,), daemon=True).start()

    def _stop_listening(self):
        s, self.listener = self.listener, None
        if s:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def _accept(self, listener):
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = conn.recv(4096)
                if not chunk:
                    conn.close()
                    return
                data += chunk
            line = data.split(b"\r\n", 1)[0].decode(errors="replace")
            path = line.split(" ")[1] if " " in line else ""
            with self.lock:
                mode = self.paths.get(path.split("?")[0], self.mode)
                self.log.append((time.monotonic(), mode, path))
            if path == "/favicon.ico":
                self._send(conn, 404, "text/plain", b"")
                return
            getattr(self, "_" + mode)(conn, path)
        except OSError:
            conn.close()

    def _send(self, conn, status, ctype, body, length=None, close=True):
        reason = {200: "OK", 404: "Not Found"}.get(status, "OK")
        head = (f"HTTP/1.1 {status} {reason}\r\nContent-Type: {ctype}\r\n"
                f"Content-Length: {len(body) if length is None else length}\r\n"
                "Cache-Control: no-store\r\nConnection: close\r\n\r\n").encode()
        conn.sendall(head + body)
        if close:
            conn.close()

    def _hold(self, conn):
        with self.lock:
            self.held.append(conn)

    def _page(self, path):
        page = self.pages.get(path.split("?")[0])
        if page is not None:
            return page.encode()
        return PAGE.replace("Plataforma", "Plataforma " + path.split("?")[0]).encode()

    def _refuse(self, conn, path):
        # Accepted just before the listener closed.
        conn.close()

    def _hang(self, conn, path):
        self._hold(conn)

    def _stall(self, conn, path):
        body = self._page(path)
        conn.sendall((f"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                      f"Content-Length: {len(body)}\r\nCache-Control: no-store\r\n\r\n").encode())
        self._hold(conn)

    def _slow(self, conn, path):
        body = self._page(path)
        conn.sendall((f"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                      f"Content-Length: {len(body)}\r\nCache-Control: no-store\r\n"
                      "Connection: close\r\n\r\n").encode())
        for i in range(len(body)):
            if self.closed:
                break
            conn.sendall(body[i:i + 1])
            time.sleep(self.slow_interval)
        conn.close()

    def _octet(self, conn, path):
        self._send(conn, 200, "application/octet-stream", bytes(range(256)) * 16)

    def _empty(self, conn, path):
        self._send(conn, 200, "text/html; charset=utf-8", b"")

    def _cut(self, conn, path):
        body = self._page(path)
        self._send(conn, 200, "text/html; charset=utf-8", body[:len(body) // 3],
                   length=len(body))

    def _ok(self, conn, path):
        self._send(conn, 200, "text/html; charset=utf-8", self._page(path))
