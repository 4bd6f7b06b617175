#!/usr/bin/python3
"""A stand-in of the monitoring service for the end-to-end tests and the demo.

HTTPS on one address with a test certificate. It answers "/login" and the
start pages with simple operator pages, records every request (an id, the
time, the path and the headers) as one JSON line in the request log, and takes
its behaviour from a control file that the tests rewrite at any time:

    normal        answer every request
    silent        accept connections and never answer
    slow N        wait N seconds before answering
    status NNN    answer every request with that status
    fail N        answer the next N requests for /login with 503, then
                  go back to normal

A silent request that the client gives up on (it closes the connection) is
recorded in the abandoned log, one JSON line with the request's id each.

The test pages under /teste/ are the files of pages/teste/ beside this
script, inside pages/layout.html; they exercise the page script,
notifications, downloads, redirects, the page-command channel and a sign-in
cookie.
"""
import argparse
import http.server
import itertools
import json
import os
import select
import socketserver
import ssl
import threading
import time
import urllib.parse

PAGES_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pages")

START_PAGES = {
    "/grade": "Grade",
    "/mosaico": "Mosaico",
    "/atendimento": "Atendimento",
    "/alarmes": "Alarmes",
    "/incidentes": "Incidentes",
    "/gravacoes": "Gravações",
    "/saude": "Saúde do sistema",
    "/suporte": "Suporte",
}

COLOURS = ["#2d4a6b", "#3b5e3b", "#6b3b3b", "#5a4a2d", "#4a2d6b", "#2d6b66", "#6b2d5a", "#444"]

# Test pages that come with headers of their own.
PAGE_HEADERS = {
    "/teste/entrar": [("Set-Cookie", "sessao=operador-7; Path=/; Secure; HttpOnly; Max-Age=86400")],
}


def fill(template, **values):
    for name, value in values.items():
        template = template.replace("{{%s}}" % name, value)
    return template


def read_page(name):
    with open(os.path.join(PAGES_DIR, name), encoding="utf-8") as f:
        return f.read()


def page(title, colour="#333", body=""):
    return fill(read_page("layout.html"), title=title, colour=colour, body=body)


def test_page(path, host):
    """The page file for a /teste/ path, or None."""
    name = path[len("/teste/"):]
    if not name or not all(c.isalnum() or c in "-_" for c in name):
        return None
    try:
        body = read_page(os.path.join("teste", name + ".html"))
    except FileNotFoundError:
        return None
    return page(path, body=fill(body, host=host, host_upper=host.upper()))


def write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


class Behaviour:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def current(self):
        try:
            with open(self.path, encoding="utf-8") as f:
                words = f.read().split()
        except OSError:
            words = []
        return words or ["normal"]

    def take_login_failure(self):
        """In "fail N" mode, uses up one failure; True while any were left."""
        with self.lock:
            words = self.current()
            if words[0] != "fail" or int(words[1]) <= 0:
                return False
            left = int(words[1]) - 1
            write_atomically(self.path, "fail %d\n" % left if left else "normal\n")
            return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin"
    sys_version = ""

    def log_message(self, *args):
        pass

    def append(self, path, entry):
        with self.server.log_lock, open(path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def record(self):
        self.request_id = "%d-%d" % (self.server.server_port, next(self.server.ids))
        self.append(self.server.log_path, {
            "id": self.request_id,
            "time": time.time(),
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
        })

    def stay_silent(self):
        """Never answers; records when the client closes the connection."""
        while True:
            readable, _, _ = select.select([self.connection], [], [], 1.0)
            if not readable:
                continue
            try:
                data = self.connection.recv(1024)
            except ssl.SSLWantReadError:
                continue
            except (OSError, ssl.SSLError):
                data = b""
            if not data:
                break
        if self.server.abandoned_path:
            self.append(self.server.abandoned_path, {"id": self.request_id, "time": time.time()})
        self.close_connection = True

    def send(self, status, body, content_type="text/html; charset=utf-8", headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        self.do_GET()

    def do_GET(self):
        self.record()
        mode = self.server.behaviour.current()
        if mode[0] == "silent":
            self.stay_silent()
            return
        if mode[0] == "slow":
            time.sleep(float(mode[1]))
        if mode[0] == "status":
            self.send(int(mode[1]), "estado de teste")
            return
        if urllib.parse.urlsplit(self.path).path == "/login" and self.server.behaviour.take_login_failure():
            self.send(503, "fora do ar")
            return
        self.route()

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        path = url.path
        query = urllib.parse.parse_qs(url.query)
        host = self.server.host
        if path == "/login":
            self.send(200, page("Entrar", body="<p>Entre com sua conta.</p>"))
        elif path in START_PAGES:
            title = START_PAGES[path]
            colour = COLOURS[list(START_PAGES).index(path) % len(COLOURS)]
            cameras = "".join('<div class="camera"></div>' for _ in range(6))
            self.send(200, page(title, colour, cameras))
        elif path == "/":
            self.send(200, page("Início"))
        elif path == "/teste/redirecionar":
            self.send(302, "", headers=[("Location", query.get("para", ["/"])[0])])
        elif path == "/teste/outra-origem":
            self.send(302, "", headers=[("Location", "https://%s:8443/teste/notificacao" % host)])
        elif path == "/teste/para-arquivo":
            # A local page beside the request log, red all over if it is ever shown.
            target = os.path.join(os.path.dirname(os.path.abspath(self.server.log_path)), "vermelho.html")
            with open(target, "w", encoding="utf-8") as f:
                f.write('<body style="background:#ff0000"></body>')
            self.send(302, "", headers=[("Location", "file://" + target)])
        elif path == "/teste/resultado":
            self.send(204, "")
        elif path == "/teste/anexo":
            self.send(200, "relatório de teste\n", "text/plain; charset=utf-8",
                      headers=[("Content-Disposition", 'attachment; filename="relatorio.txt"')])
        elif path == "/teste/anexo-cortado":
            # Promises far more than it sends, then hangs up.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", "1000000")
            self.send_header("Content-Disposition", 'attachment; filename="cortado.bin"')
            self.end_headers()
            self.wfile.write(b"x" * 4096)
            self.wfile.flush()
            self.close_connection = True
        elif path.startswith("/teste/") and (body := test_page(path, host)) is not None:
            self.send(200, body, headers=PAGE_HEADERS.get(path, ()))
        else:
            self.send(404, page("Não encontrado"))


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--host", required=True, help="the service host name")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True, help="request log, one JSON line per request")
    parser.add_argument("--abandoned", help="log of the silent requests the client gave up on")
    parser.add_argument("--control", required=True, help="behaviour file")
    parser.add_argument("--ready", help="file written once the server listens")
    args = parser.parse_args()

    server = Server((args.address, args.port), Handler)
    server.host = args.host
    server.log_path = args.log
    server.abandoned_path = args.abandoned
    server.log_lock = threading.Lock()
    server.ids = itertools.count(1)
    server.behaviour = Behaviour(args.control)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    # The handshake happens in the handler thread, so a silent client cannot
    # hold up the others.
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    if args.ready:
        with open(args.ready, "w", encoding="utf-8") as f:
            f.write("ready\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
