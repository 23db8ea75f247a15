"""The stand-in engine's page model (tests/win32/standin/page_model.js) as a running Node.js
process: the stand-in under Wine connects to it over loopback when ORVELA_STANDIN_PAGE names its
address (see tests/win32/standin/README.md)."""

import os
import shutil
import subprocess
import tempfile
import time

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standin", "page_model.js")
NODE = os.environ.get("ORVELA_NODE", "node")


class PageModel:
    """`with PageModel() as page:` ... `page.env()` gives the variable for the stand-in."""

    def __init__(self):
        self.process = None
        self.folder = None
        self.port = None

    def __enter__(self):
        node = shutil.which(NODE) or shutil.which("nodejs")
        if not node:
            raise RuntimeError("Node.js is not installed (Debian package nodejs)")
        self.folder = tempfile.mkdtemp(prefix="orvela-page-")
        port_file = os.path.join(self.folder, "port")
        # Its standard input is its life line: it ends when this end closes it.
        self.process = subprocess.Popen([node, SCRIPT, port_file], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 30
        while not os.path.exists(port_file):
            if self.process.poll() is not None or time.monotonic() > deadline:
                error = self.process.stderr.read().decode(errors="replace") \
                    if self.process.poll() is not None else "no port after 30 s"
                self.__exit__(None, None, None)
                raise RuntimeError(f"the page model did not start: {error}")
            time.sleep(0.05)
        with open(port_file, encoding="ascii") as f:
            self.port = int(f.read())
        return self

    def __exit__(self, *exc):
        if self.process:
            if self.process.stdin:
                self.process.stdin.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            if self.process.stderr:
                self.process.stderr.close()
            self.process = None
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)

    def env(self):
        return {"ORVELA_STANDIN_PAGE": f"127.0.0.1:{self.port}"}
