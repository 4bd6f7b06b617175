"""The whole update under Wine, in a sandbox of Linux namespaces where the
service's host name means 127.0.0.1 and a small HTTPS server of this test
answers for it: a per-user install of the current version (a build of it
that trusts the test CA, on the engine double) reads the feed once the
service has answered, downloads a setup of version 9.9.9 signed by the
build's certificate, says once that it is ready, and installs it at Ctrl+Q;
the next start runs 9.9.9 with the settings of before. A tampered setup, a
manifest signed by another key, an older version and a setup signed by
another certificate are each refused with one line in the log, and the
installed version goes on running.
"""

import json
import os
import shutil
import ssl
import subprocess
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

import pytest

import update_test as common
from update_test import (NEWER, NEWER_SETUP, OLDER_SETUP, RUN, SETUP, VERSION, client_log,
                         client_running, display_version, install, install_folder,
                         program_version, settings_file, setups, start, update_folder, wait_until,
                         wine)

TEST_CLIENT = Path(os.environ["ORVALIS_TEST_CLIENT"])
CA_DIR = Path(os.environ["ORVALIS_TEST_CA_DIR"])
HOST = os.environ["ORVALIS_SERVICE_HOST"]
KEYS = Path(os.environ["ORVALIS_UPDATE_KEYS"])
PUBLISH = Path(__file__).parents[2] / "scripts" / "update-manifest.sh"
FEED = "/cliente/windows/atualizacao.json"


class Service:
    """The service's host on 127.0.0.1:443: /login answers, and the feed's
    files are what the test puts in `files`; every path asked is kept."""

    def __init__(self):
        self.files = {}
        self.asked = []
        service = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                service.asked.append(self.path)
                body = b"ok" if self.path == "/login" else service.files.get(self.path)
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = ThreadingHTTPServer(("127.0.0.1", 443), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(CA_DIR / "server.pem", CA_DIR / "server.key")
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def publish(self, setup, version, key="release", served=None):
        """The feed of `setup` as the release script writes it, signed by
        `key`; the setup served is `served` when given."""
        name = f"Orvalis-{version}-setup.exe"
        out = RUN / "feed"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        subprocess.run(["bash", str(PUBLISH), str(setup), version,
                        f"https://{HOST}/cliente/windows/{name}", str(KEYS / f"{key}.pem"),
                        str(out)], check=True, capture_output=True)
        self.files = {FEED: (out / "atualizacao.json").read_bytes(),
                      FEED + ".sig": (out / "atualizacao.json.sig").read_bytes(),
                      f"/cliente/windows/{name}": (served or setup).read_bytes()}
        self.asked.clear()


@pytest.fixture(scope="module")
def service(setups):  # the prefix and the setups first
    served = Service()
    yield served
    served.server.shutdown()


def show_service_page():
    """The main window's page moves on to the service, as the loader does:
    the watchdog's checks, and the updates after them, start."""
    with open(install_folder() / "engine-commands.txt", "a") as commands:
        commands.write(f"navigate https://{HOST}/grade\n")


def install_test_client():
    """The current version installed, running as the build that trusts the
    test CA (signed like the program)."""
    install(SETUP)
    shutil.copy(TEST_CLIENT, install_folder() / "orvalis.exe")


def test_the_client_downloads_announces_and_installs_the_new_version_at_quit(service):
    install_test_client()
    settings = {"pagina_inicial": "/mosaico", "zoom": 1.25}
    settings_file().parent.mkdir(parents=True, exist_ok=True)
    settings_file().write_text(json.dumps({"config": settings}))
    service.publish(NEWER_SETUP, NEWER)
    client = start()
    try:
        assert wait_until(lambda: (install_folder() / "engine-log.txt").exists()), client_log()
        show_service_page()
        shown = wine(common.HELPER, "answer-box", "Orvalis", "Nova versão", timeout=120)
        assert shown.stdout.strip() == \
            f"Nova versão {NEWER} pronta; será instalada quando o Orvalis for fechado.", client_log()
        assert service.asked[-3:] == [FEED, FEED + ".sig", f"/cliente/windows/Orvalis-{NEWER}-setup.exe"]
        assert sorted(p.name for p in update_folder().iterdir()) == \
            [f"Orvalis-{NEWER}-setup.exe", "pendente.json"]
        with open(install_folder() / "engine-commands.txt", "a") as commands:
            commands.write("post 51 ctrl\n")
        assert client.wait(timeout=60) == 0
    finally:
        if client.poll() is None:
            client.kill()
    assert wait_until(lambda: display_version() == NEWER), client_log()
    assert program_version() == NEWER

    # The next start runs the new version, with the settings of before.
    shutil.copy(common.ENGINE_LOADER, install_folder() / "WebView2Loader.dll")
    (install_folder() / "engine-commands.txt").unlink()  # the Ctrl+Q of the last run
    client = start()
    try:
        assert wait_until(client_running), client_log()
        assert client.wait(timeout=60) == 0
    finally:
        if client.poll() is None:
            client.kill()
    kept = json.loads(settings_file().read_text())["config"]
    assert {k: kept[k] for k in settings} == settings


@pytest.mark.parametrize("case", ["tampered setup", "another key", "older version",
                                  "another certificate"])
def test_a_feed_that_fails_a_check_is_refused_and_the_client_runs_on(service, setups, case):
    install_test_client()
    reason = {
        "tampered setup": "o SHA-256 do instalador baixado não confere",
        "another key": "a assinatura do manifesto não confere com a chave de versões",
        "older version": "a versão do manifesto não é mais nova que a instalada",
        "another certificate":
            "a assinatura do instalador não é a do programa instalado (outro signatário)",
    }[case]
    if case == "tampered setup":
        data = bytearray(NEWER_SETUP.read_bytes())
        data[len(data) // 2] ^= 0x01
        tampered = RUN / "tampered.exe"
        tampered.write_bytes(bytes(data))
        service.publish(NEWER_SETUP, NEWER, served=tampered)
    elif case == "another key":
        service.publish(NEWER_SETUP, NEWER, key="other")
    elif case == "older version":
        service.publish(OLDER_SETUP, "0.0.1")
    else:
        service.publish(setups["other signer"], NEWER)
    shutil.rmtree(update_folder(), ignore_errors=True)
    client = start()
    try:
        assert wait_until(lambda: (install_folder() / "engine-log.txt").exists()), client_log()
        show_service_page()
        assert wait_until(lambda: f"atualização recusada: {reason}" in client_log()), client_log()
        assert client_running(), "the client did not run on"
        assert client.wait(timeout=60) == 0
    finally:
        if client.poll() is None:
            client.kill()
    assert client_log().count("atualização recusada") == 1
    assert display_version() == VERSION
    assert program_version() == VERSION
    assert not update_folder().exists() or list(update_folder().iterdir()) == []
