#!/usr/bin/env python3
"""A stand-in of the monitoring service for the end-to-end tests and the demo.

HTTPS on one address with a test certificate. It answers "/login" and the
start pages with simple operator pages, records every request (path and
headers) as one JSON line in the request log, and takes its behaviour from a
control file that the tests rewrite at any time:

    normal        answer every request
    silent        accept connections and never answer
    slow N        wait N seconds before answering
    status NNN    answer every request with that status
    fail N        answer the next N requests for /login with 503, then
                  go back to normal

Test pages under /teste/ exercise the page script, notifications, downloads,
redirects and a sign-in cookie.
"""
import argparse
import http.server
import json
import os
import socketserver
import ssl
import threading
import time
import urllib.parse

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

PAGE = """<!doctype html>
<html lang="pt-BR"><head><meta charset="utf-8"><title>{title} — Serviço de teste</title>
<style>
body {{ margin: 0; font: 15px sans-serif; background: {colour}; color: #fff; }}
header {{ padding: 12px 20px; background: #0006; }}
main {{ padding: 20px; }}
.camera {{ display: inline-block; width: 160px; height: 90px; margin: 6px; background: #0008; }}
</style></head>
<body><header>Central de monitoramento — {title}</header>
<main><h1 id="titulo">{title}</h1>{body}</main></body></html>
"""

TEST_PAGES = {
    "/teste/links": """
<p><a id="fora" target="_blank" href="https://outro.example/doc"><span id="icone">[i]</span> documento</a></p>
<p><a id="dentroMaiusculo" href="https://{host_upper}/alarmes">alarmes</a></p>
<p><a id="http" href="http://outro.example/">http</a></p>
<p><a id="arquivo" href="file:///etc/hostname">arquivo</a></p>
<p><a id="script" href="javascript:document.title='executado'">script</a></p>
<p><a id="redirFora" href="/teste/redirecionar?para=https://outro.example/x">redir https</a></p>
<p><a id="redirHttp" href="/teste/redirecionar?para=http://outro.example/x">redir http</a></p>
<p><a id="redirArquivo" href="/teste/redirecionar?para=file:///etc/hostname">redir file</a></p>
""",
    "/teste/notificacao": """
<p id="permissao"></p>
<script>
const permissao = Notification.permission;
document.getElementById("permissao").textContent = permissao;
fetch("/teste/resultado?passo=permissao&porta=" + (location.port || "443") + "&valor=" + permissao)
  .then(() => {{
    if (permissao === "granted") new Notification("Alarme crítico", {{ body: "Câmera 7" }});
  }});
</script>
""",
    "/teste/roteiro": """
<p><a id="fora" target="_blank" href="https://outro.example/doc"><span id="icone">[i]</span> documento</a></p>
<p><a id="http" href="http://outro.example/">http</a></p>
<p><a id="arquivo" href="file:///etc/hostname">arquivo</a></p>
<p><a id="script" href="javascript:void(0)">script</a></p>
<script>
const espera = (ms) => new Promise((r) => setTimeout(r, ms));
const relata = (passo, valor) =>
  fetch("/teste/resultado?passo=" + passo + "&valor=" + encodeURIComponent(valor));
async function roteiro() {{
  await relata("marcador", JSON.stringify(window.__ORVALIS_DESKTOP__));
  const fora = window.open("https://outro.example/popup");
  await espera(1500);
  await relata("open-fora", (fora === null) + "," + location.pathname);
  window.open("/alarmes?popup=relativo");
  window.open("https://{host}/alarmes?popup=servico");
  await espera(1500);
  await relata("open-dentro", location.pathname);
  document.getElementById("icone").click();
  await espera(1500);
  await relata("link-fora", location.pathname);
  for (const id of ["http", "arquivo", "script"]) {{
    document.getElementById(id).click();
    await espera(1000);
  }}
  await relata("links-recusados", location.pathname + "," + document.title);
  for (const para of ["https://outro.example/redir", "http://outro.example/redir"]) {{
    location.href = "/teste/redirecionar?para=" + encodeURIComponent(para);
    await espera(2000);
  }}
  await relata("redirecionamentos", location.pathname);
  location.href = "https://{host_upper}/alarmes?maiusculo=1";
}}
roteiro();
</script>
""",
    "/teste/download": """
<p><a id="blob" download="clipe.txt" href="#">clipe (blob)</a></p>
<p><a id="anexo" href="/teste/anexo">relatório (anexo)</a></p>
<script>
const blob = document.getElementById("blob");
blob.href = URL.createObjectURL(new Blob(["clipe de teste\\n"], {{ type: "text/plain" }}));
setTimeout(() => blob.click(), 500);
setTimeout(() => document.getElementById("anexo").click(), 2500);
</script>
""",
    "/teste/ponte": """
<p id="resultado">aguardando</p>
<script>
async function chamar(comando, argumentos) {{
  let valor;
  try {{
    const r = await fetch("ipc://localhost/" + comando, {{ method: "POST", body: JSON.stringify(argumentos) }});
    valor = "respondeu-" + r.status;
  }} catch (e) {{
    valor = "recusado";
  }}
  await fetch("/teste/resultado?comando=" + comando + "&valor=" + valor);
}}
chamar("apply_settings", {{ settings: {{ zoom: 2 }} }}).then(() => chamar("get_settings", {{}}));
</script>
""",
}

COLOURS = ["#2d4a6b", "#3b5e3b", "#6b3b3b", "#5a4a2d", "#4a2d6b", "#2d6b66", "#6b2d5a", "#444"]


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
            with open(self.path, "w", encoding="utf-8") as f:
                f.write("fail %d\n" % left if left else "normal\n")
            return True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin"
    sys_version = ""

    def log_message(self, *args):
        pass

    def record(self):
        entry = {
            "time": time.time(),
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
        }
        with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry, ensure_ascii=False) + "\n")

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
            time.sleep(3600)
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
            self.send(200, PAGE.format(title="Entrar", colour="#333", body="<p>Entre com sua conta.</p>"))
        elif path in START_PAGES:
            title = START_PAGES[path]
            colour = COLOURS[list(START_PAGES).index(path) % len(COLOURS)]
            cameras = "".join('<div class="camera"></div>' for _ in range(6))
            self.send(200, PAGE.format(title=title, colour=colour, body=cameras))
        elif path == "/":
            self.send(200, PAGE.format(title="Início", colour="#333", body=""))
        elif path in TEST_PAGES:
            body = TEST_PAGES[path].format(host=host, host_upper=host.upper())
            self.send(200, PAGE.format(title=path, colour="#333", body=body))
        elif path == "/teste/entrar":
            self.send(200, PAGE.format(title="Sessão", colour="#333", body="<p>sessão aberta</p>"),
                      headers=[("Set-Cookie", "sessao=operador-7; Path=/; Secure; HttpOnly; Max-Age=86400")])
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
        else:
            self.send(404, PAGE.format(title="Não encontrado", colour="#333", body=""))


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
    parser.add_argument("--control", required=True, help="behaviour file")
    parser.add_argument("--ready", help="file written once the server listens")
    args = parser.parse_args()

    server = Server((args.address, args.port), Handler)
    server.host = args.host
    server.log_path = args.log
    server.log_lock = threading.Lock()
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
