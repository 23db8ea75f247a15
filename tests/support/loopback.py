"""A real loopback HTTP(S) server on a thread of its own, for the servers the tests stand up:
each gives its request handler class, and where it needs one, a certificate."""

import http.server
import ssl
import threading


class LoopbackHttp:
    """Serves handler (a BaseHTTPRequestHandler class) on host:port, a free port for 0; HTTPS
    when tls is (certificate chain, key). With handshake_in_request the TLS handshake happens in
    the request's own thread, so that a client refusing the certificate ends only its request
    instead of holding up the accepting one. quiet_errors keeps a request that ended in an
    error (a client hanging up mid-answer) from printing a traceback."""

    def __init__(self, handler, host="127.0.0.1", port=0, tls=None, handshake_in_request=False,
                 quiet_errors=False):
        class Server(http.server.ThreadingHTTPServer):
            def handle_error(self, request, client_address):
                if not quiet_errors:
                    super().handle_error(request, client_address)

        self.httpd = Server((host, port), handler)
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self.httpd.socket = context.wrap_socket(
                self.httpd.socket, server_side=True,
                do_handshake_on_connect=not handshake_in_request)
        self.port = self.httpd.server_address[1]
        scheme = "https" if tls else "http"
        self.url = f"{scheme}://{host}:{self.port}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
