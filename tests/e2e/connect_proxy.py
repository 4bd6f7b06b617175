#!/usr/bin/env python3
"""A small HTTP proxy of the end-to-end tests, as a company's would be:
CONNECT tunnels only, each logged.

    connect_proxy.py --port P --log FILE [--map HOST=ADDRESS ...]
                     [--pac FILE] [--ready FILE]

Every CONNECT appends one JSON line {"target": "host:port", "at": time} to
the log; the tunnel goes to ADDRESS for a mapped HOST. A plain GET of
/proxy.pac answers the PAC file and logs {"pac": path}; anything else gets
405.
"""
import argparse
import json
import socket
import threading
import time


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    return data


def pump(a, b):
    try:
        while True:
            data = a.recv(65536)
            if not data:
                break
            b.sendall(data)
    except OSError:
        pass
    finally:
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--map", action="append", default=[])
    parser.add_argument("--pac")
    parser.add_argument("--ready")
    args = parser.parse_args()
    mapped = dict(entry.split("=", 1) for entry in args.map)
    lock = threading.Lock()

    def log(entry):
        entry["at"] = time.time()
        with lock, open(args.log, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def handle(conn):
        try:
            head = read_head(conn)
            if head is None:
                return
            method, target = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ")[:2]
            if method == "GET" and target.split("?")[0] == "/proxy.pac" and args.pac:
                log({"pac": target})
                with open(args.pac, "rb") as f:
                    body = f.read()
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\n"
                             b"Content-Length: %d\r\nConnection: close\r\n\r\n%s" % (len(body), body))
                return
            if method != "CONNECT":
                conn.sendall(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
                return
            log({"target": target})
            host, port = target.rsplit(":", 1)
            upstream = socket.create_connection((mapped.get(host, host), int(port)), timeout=10)
            upstream.settimeout(None)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            threading.Thread(target=pump, args=(upstream, conn), daemon=True).start()
            pump(conn, upstream)
        except (OSError, ValueError):
            try:
                conn.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            except OSError:
                pass
        finally:
            conn.close()

    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(64)
    if args.ready:
        open(args.ready, "w").close()
    while True:
        conn, _ = server.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
