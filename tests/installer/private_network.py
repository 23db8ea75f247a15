"""Runs one command inside a private mount and network namespace (`unshare --mount --net`, as
root) in which the given host names resolve to the loopback address, and answers HTTPS on port
443 there from a table of routes. The machine's own network and /etc/hosts are untouched: the
namespace has only its loopback, and its /etc/hosts is a bind mount seen by nobody else.

    unshare --mount --net python3 private_network.py CONFIG.json

CONFIG: {"hosts": [...], "chain": PEM, "key": PEM, "routes": {path: [status, {header: value},
body file or null]}, "command": [...], "env": {...}, "timeout": seconds}. Prints one JSON line:
{"status": the command's exit status, "requests": [[Host header, request line], ...],
"stdout": ..., "stderr": ...}."""

import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
from pathlib import Path


def main():
    config = json.loads(Path(sys.argv[1]).read_text())
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    hosts = tempfile.NamedTemporaryFile("w", suffix=".hosts", delete=False)
    hosts.write("127.0.0.1 localhost\n" +
                "".join(f"127.0.0.1 {name}\n" for name in config["hosts"]))
    hosts.close()
    subprocess.run(["mount", "--bind", hosts.name, "/etc/hosts"], check=True)

    requests = []
    lock = threading.Lock()
    routes = config["routes"]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            with lock:
                requests.append([self.headers.get("Host", ""), self.requestline])
            status, headers, body_file = routes.get(self.path, [404, {}, None])
            body = Path(body_file).read_bytes() if body_file else b""
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(config["chain"], config["key"])
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)
    threading.Thread(target=server.serve_forever, daemon=True).start()

    env = dict(os.environ)
    env.update(config["env"])
    # Output into files: helpers the command starts may outlive it and would hold pipes open.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(config["command"], env=env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=err)
        try:
            status = process.wait(timeout=config["timeout"])
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            status = None
        out.seek(0)
        err.seek(0)
        out, err = (f.read().decode(errors="replace") for f in (out, err))
    server.shutdown()
    with lock:
        print(json.dumps({"status": status, "requests": requests, "stdout": out, "stderr": err}))


if __name__ == "__main__":
    main()
