#!/usr/bin/env python3
"""Loopback servers for the connection check's tests, each on its own port.

    servers.py <test CA folder> <request record file>

Prints one JSON object {"pid": ..., "<name>": port, ...} on a line, then
serves until its standard input closes.

  status-NNN   TLS (localhost certificate), answers every request with NNN
  record       TLS, answers 200 and appends the request head to the record file
  silent       TLS handshake completes, then nothing is ever sent
  handshake    accepts TCP and never answers the TLS handshake
  trickle      TLS, sends its response head one byte a second
  selfsigned   TLS with a self-signed certificate
  othername    TLS with a certificate for another name
  proxy        plain HTTP proxy: CONNECT tunnels, each target appended to
               <record file>.proxy
  proxy-b      another such proxy, recording to <record file>.proxy-b
  proxy-basic  asks for a user name and password (Basic, Digest) with 407;
               records each CONNECT's target and the scheme of the
               Proxy-Authorization it carried ("-" for none) to
               <record file>.proxy-basic
  proxy-negotiate  asks for the session's sign-in (Negotiate, NTLM) with
               407, and records as proxy-basic does
  proxy-403    refuses every CONNECT with 403
  proxy-reset  closes every connection at once
  closed       a port where nothing listens
  service      TLS with the service host's certificate, answers 200
  proxy-service  a CONNECT proxy as proxy, whose tunnels to port 443 end at
               service, recording to <record file>.proxy-service
  pac          plain HTTP: /proxy.pac answers "PROXY <proxy>; DIRECT" for
               localhost and the service, /throws.pac a script that throws,
               /syntax.pac a text that is no script, /garbage.pac a script
               whose answer means nothing
"""
import json
import os
import socket
import ssl
import sys
import threading
import time

ca_dir, record = sys.argv[1], sys.argv[2]


def context(cert, key):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(ca_dir, cert), os.path.join(ca_dir, key))
    return ctx


LOCAL = context("localhost.pem", "localhost.key")


def listen():
    sock = socket.socket()
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    return sock


def serve(sock, handle):
    def loop():
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=handle, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return sock.getsockname()[1]


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk
    return data


def tls(ctx, then):
    def handle(conn):
        try:
            with ctx.wrap_socket(conn, server_side=True) as s:
                then(s)
        except (OSError, ssl.SSLError):
            pass

    return handle


def answer(status, note=None):
    def then(s):
        head = read_head(s)
        if note:
            with open(record, "ab") as f:
                f.write(head)
        body = b"x" * 100000
        s.sendall(b"HTTP/1.1 %d Status\r\nContent-Length: %d\r\nLocation: https://outro.example/\r\n\r\n"
                  % (status, len(body)) + body)

    return then


def silent(s):
    read_head(s)
    time.sleep(3600)


def trickle(s):
    read_head(s)
    for byte in b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n":
        s.sendall(bytes([byte]))
        time.sleep(1)


def hold(conn):
    time.sleep(3600)


def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass


def tunnel(conn, target, ports_to=None):
    host, port = target.rsplit(":", 1)
    port = (ports_to or {}).get(int(port), int(port))
    upstream = socket.create_connection(("127.0.0.1", port))
    conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
    threading.Thread(target=pump, args=(upstream, conn), daemon=True).start()
    pump(conn, upstream)


def make_proxy(name, challenge=None, ports_to=None):
    """A CONNECT proxy recording to <record>.<name>; with challenge, the
    Proxy-Authenticate values of a 407 it gives to every CONNECT."""
    def handle(conn):
        try:
            for _ in range(4):  # a client may try again on the same connection
                head = read_head(conn)
                if not head:
                    return
                lines = head.decode("latin-1").split("\r\n")
                target = lines[0].split(" ")[1]
                schemes = [line.split(":", 1)[1].split()[0] for line in lines[1:]
                           if line.lower().startswith("proxy-authorization:")]
                with open(record + "." + name, "a") as f:
                    f.write(target + (" " + ",".join(schemes) if challenge else "") + "\n")
                if not challenge:
                    return tunnel(conn, target, ports_to)
                conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             + b"".join(b"Proxy-Authenticate: %s\r\n" % c for c in challenge)
                             + b"Content-Length: 0\r\n\r\n")
        except (OSError, IndexError, ValueError):
            pass
        finally:
            conn.close()

    return handle


def pac(conn):
    try:
        path = read_head(conn).split(b" ")[1]
        scripts = {
            b"/proxy.pac": b'function FindProxyForURL(url, host) {\n'
                           b'  if (host == "localhost" || dnsDomainIs(host, ".test"))\n'
                           b'    return "PROXY 127.0.0.1:%d; DIRECT";\n'
                           b'  return "DIRECT";\n}\n' % ports["proxy"],
            b"/throws.pac": b"function FindProxyForURL(url, host) { throw new Error('falhou'); }\n",
            b"/syntax.pac": b"isto n\xc3\xa3o \xc3\xa9 um script {{{\n",
            b"/garbage.pac": b'function FindProxyForURL(url, host) { return "lixo sem sentido"; }\n',
        }
        body = scripts.get(path)
        if body is None:
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        else:
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                         b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
    except (OSError, IndexError):
        pass
    finally:
        conn.close()


def refuse(conn):
    read_head(conn)
    conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
    conn.close()


def closed_port():
    sock = listen()
    port = sock.getsockname()[1]
    sock.close()
    return port


ports = {"pid": os.getpid()}
for status in (200, 301, 302, 304, 401, 403, 404, 500, 503):
    ports["status-%d" % status] = serve(listen(), tls(LOCAL, answer(status)))
ports["record"] = serve(listen(), tls(LOCAL, answer(200, note=True)))
ports["silent"] = serve(listen(), tls(LOCAL, silent))
ports["handshake"] = serve(listen(), hold)
ports["trickle"] = serve(listen(), tls(LOCAL, trickle))
ports["selfsigned"] = serve(listen(), tls(context("selfsigned.pem", "selfsigned.key"), answer(200)))
ports["othername"] = serve(listen(), tls(context("other.pem", "other.key"), answer(200)))
ports["proxy"] = serve(listen(), make_proxy("proxy"))
ports["proxy-b"] = serve(listen(), make_proxy("proxy-b"))
ports["proxy-basic"] = serve(listen(), make_proxy(
    "proxy-basic", [b'Basic realm="empresa"', b'Digest realm="empresa", nonce="abc", qop="auth"']))
ports["proxy-negotiate"] = serve(listen(), make_proxy("proxy-negotiate", [b"Negotiate", b"NTLM"]))
ports["proxy-403"] = serve(listen(), refuse)
ports["proxy-reset"] = serve(listen(), lambda conn: conn.close())
ports["closed"] = closed_port()
ports["service"] = serve(listen(), tls(context("server.pem", "server.key"), answer(200)))
ports["proxy-service"] = serve(listen(), make_proxy("proxy-service", ports_to={443: ports["service"]}))
ports["pac"] = serve(listen(), pac)
print(json.dumps(ports), flush=True)
sys.stdin.read()
