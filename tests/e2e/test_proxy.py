"""The client in a network whose way out is a proxy: the stand-in listens
where a direct connection cannot reach it (nothing answers on the service
host's address), and only the test's CONNECT proxy (connect_proxy.py) takes
connections to it. Wherever the proxy is set (the standard variable, only the
desktop's settings, a PAC script they name), the client reaches the start
page and keeps it through three rounds of its watchdog, the check and the
web engine taking the same route; with the service's host in the bypass
list, both go direct. The proxy's log shows which connections went through
it."""
import json
import socket
import sys

import pytest

from harness import E2E_DIR, env_value, offline_panel_shown, wait_until

SERVICE = env_value("ORVALIS_SERVICE_HOST")
# Where the stand-in listens when only the proxy may reach it; the service's
# name stands for 127.0.0.1, where nothing listens then.
HIDDEN = "127.0.0.2"
PROXY_VARIABLES = ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                   "no_proxy", "NO_PROXY", "XDG_CURRENT_DESKTOP", "GSETTINGS_BACKEND")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Proxy:
    def __init__(self, session, port=None, pac=None):
        self.port = port or free_port()
        self.log = session.tmp / ("proxy-%d.jsonl" % self.port)
        self.log.touch()
        ready = session.tmp / ("proxy-%d.ready" % self.port)
        command = [sys.executable, str(E2E_DIR / "connect_proxy.py"), "--port", str(self.port),
                   "--log", str(self.log), "--ready", str(ready), "--map", "%s=%s" % (SERVICE, HIDDEN)]
        if pac:
            path = session.tmp / "proxy.pac"
            path.write_text(pac, encoding="utf-8")
            command += ["--pac", str(path)]
        process = session.spawn(command, output=session.tmp / ("proxy-%d.out" % self.port))
        wait_until(lambda: ready.exists() or process.poll() is not None, 10, "the proxy to listen")
        assert process.poll() is None, "the proxy ended"

    def entries(self):
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.endswith("\n")]

    def tunnels_to_service(self):
        return [e for e in self.entries() if e.get("target") == SERVICE + ":443"]


def gnome_settings(session, text):
    """The desktop's proxy settings (org.gnome.system.proxy, whose path is
    /system/proxy/) as GNOME Settings writes them, in GSettings' keyfile
    backend; the environment that makes GLib read them."""
    folder = session.tmp / "home/.config/glib-2.0/settings"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "keyfile").write_text(text, encoding="utf-8")
    return {"GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME"}


def manual(proxy, ignore=("localhost", "127.0.0.0/8", "::1")):
    hosts = ", ".join("'%s'" % h for h in ignore)
    return ("[system/proxy]\nmode='manual'\nignore-hosts=[%s]\n\n"
            "[system/proxy/https]\nhost='127.0.0.1'\nport=%d\n\n"
            "[system/proxy/http]\nhost='127.0.0.1'\nport=%d\n" % (hosts, proxy.port, proxy.port))


def assert_direct_refused():
    with pytest.raises(ConnectionRefusedError):
        socket.create_connection((SERVICE, 443), timeout=5).close()


def keeps_the_service(standin, display, screenshot, name):
    """The start page, then three rounds of the watchdog (20 s apart), each
    a check that reached the stand-in, and never the offline page."""
    standin.wait_request("/grade", 90)
    mark = standin.count()
    after = mark
    for _ in range(3):
        after = standin.wait_request("/login", 45, after=after) + 1
    assert standin.paths(mark) == ["/login"] * 3, standin.paths(mark)
    window = display.geometry(display.wait_window(timeout=10))
    assert not offline_panel_shown(display, window)
    screenshot(display, name)


@pytest.mark.parametrize("where", ["variable", "desktop", "pac"])
def test_the_check_and_the_engine_go_through_the_proxy(where, session, client, display, screenshot):
    standin = session.start_standin(HIDDEN)
    port = free_port()
    pac = ('function FindProxyForURL(url, host) {\n'
           '  if (dnsDomainIs(host, ".test")) return "PROXY 127.0.0.1:%d";\n'
           '  return "DIRECT";\n}\n' % port)
    proxy = Proxy(session, port=port, pac=pac)
    assert_direct_refused()
    if where == "variable":
        extra = {"https_proxy": "http://127.0.0.1:%d" % port}
    elif where == "desktop":
        extra = gnome_settings(session, manual(proxy))
    else:
        # GLib's PAC helper, started on the session bus, fetches and runs
        # the script for the resolver of the client and of the web engine.
        extra = gnome_settings(session, "[system/proxy]\nmode='auto'\n"
                               "autoconfig-url='http://127.0.0.1:%d/proxy.pac'\n" % port)
    run = client.start(unset=PROXY_VARIABLES, extra=extra)
    keeps_the_service(standin, display, screenshot, "proxy-" + where)
    # Every request the stand-in saw came through a tunnel of the proxy: the
    # loader's check and the three of the watchdog each in a tunnel of their
    # own, the engine's pages in others.
    tunnels = proxy.tunnels_to_service()
    assert len(tunnels) >= 5, proxy.entries()
    if where == "pac":
        assert any("pac" in entry for entry in proxy.entries()), proxy.entries()
    # The log has the check's answer and no failure of it, by any route.
    checks = [line for line in run.output().splitlines() if "verificação de conexão" in line]
    assert checks and all(line.endswith("o serviço responde") for line in checks), run.output()
    run.stop()


def test_a_host_in_the_bypass_list_goes_direct(session, client, display, screenshot):
    standin = session.start_standin()  # reachable directly
    proxy = Proxy(session)
    extra = gnome_settings(session, manual(proxy, ignore=("localhost", "127.0.0.0/8", SERVICE)))
    run = client.start(unset=PROXY_VARIABLES, extra=extra)
    keeps_the_service(standin, display, screenshot, "proxy-bypass")
    assert proxy.tunnels_to_service() == [], proxy.entries()
    run.stop()
