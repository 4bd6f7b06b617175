#!/usr/bin/python3
"""Runs a command in a sandbox of Linux namespaces, for the end-to-end tests
and the demo:

    sandbox.py COMMAND [ARG...]

The command gets its own network, with only loopback, where the service's
.test host name means 127.0.0.1 and the test CA is trusted beside the system
roots, and a folder of X sockets of its own. Nothing on the machine changes:
the mounts live in a private mount namespace and end with it.

Environment: ORVALIS_SERVICE_HOST (the host name) and ORVALIS_TEST_CA_DIR
(the folder with ca.pem); ORVALIS_TEST_POLICY_DIR, when set, is the tests'
client's policy folder, which the sandbox replaces with an empty one of its
own.
"""
import os
import re
import subprocess
import sys
import tempfile

MARK = "ORVALIS_E2E_SANDBOX"
ROOTS = "/etc/ssl/certs/ca-certificates.crt"
X_SOCKETS = "/tmp/.X11-unix"


def run(*command):
    subprocess.run(command, check=True)


def enter():
    """Runs this script again under unshare; only returns inside."""
    if os.environ.get(MARK) == "1":
        return
    os.environ[MARK] = "1"
    flags = ["-n", "-m", "--propagation", "private"]
    if os.getuid() != 0:
        flags.append("-r")
    os.execvp("unshare", ["unshare", *flags, sys.executable, os.path.abspath(__file__), *sys.argv[1:]])


def network(host, ca_dir):
    # Loopback, and a veth pair with a documentation address: GLib resolves
    # with AI_ADDRCONFIG, which finds nothing while only loopback is
    # configured. No traffic goes there.
    run("ip", "link", "set", "lo", "up")
    run("ip", "link", "add", "orv0", "type", "veth", "peer", "name", "orv1")
    run("ip", "addr", "add", "192.0.2.1/32", "dev", "orv0")
    run("ip", "link", "set", "orv0", "up")
    run("ip", "link", "set", "orv1", "up")
    with tempfile.TemporaryDirectory(prefix="orvalis-sandbox.") as folder:
        hosts = os.path.join(folder, "hosts")
        with open(hosts, "w", encoding="utf-8") as f:
            # outro.example stands for any host other than the service's;
            # the stand-in answers for it on the ports a test opens.
            f.write("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 %s\n127.0.0.1 outro.example\n" % host)
        roots = os.path.join(folder, "roots.pem")
        with open(roots, "wb") as out:
            for name in (ROOTS, os.path.join(ca_dir, "ca.pem")):
                with open(name, "rb") as f:
                    data = f.read()
                out.write(data if data.endswith(b"\n") else data + b"\n")
        run("mount", "--bind", hosts, "/etc/hosts")
        run("mount", "--bind", roots, ROOTS)
        # The mounts hold on to the files after their folder is removed.


def x_sockets():
    """A folder of X sockets of the sandbox's own, with the socket of the
    display the sandbox was started on, when it has one."""
    # Each sandbox's Xvfb finds display :0 free in its own network namespace
    # and would take over the machine's /tmp/.X11-unix/X0 path socket from
    # the others. The client reaches its server by the abstract socket, but
    # WebKit's sandboxed web process by that path, bound into its sandbox:
    # with a shared folder it would meet another test's server, or none, and
    # the client ends when its web process cannot open the display.
    number = re.fullmatch(r":(\d+)(\.\d+)?", os.environ.get("DISPLAY", ""))
    outside = os.path.join(X_SOCKETS, "X" + number.group(1)) if number else None
    # Held open past the mount below, which hides the machine's folder.
    held = os.open(outside, os.O_PATH) if outside and os.path.exists(outside) else None
    os.makedirs(X_SOCKETS, mode=0o1777, exist_ok=True)
    run("mount", "-t", "tmpfs", "-o", "mode=1777", "orvalis-x11", X_SOCKETS)
    if held is not None:
        open(outside, "w").close()
        run("mount", "--no-canonicalize", "--bind", "/proc/%d/fd/%d" % (os.getpid(), held), outside)
        os.close(held)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: sandbox.py COMMAND [ARG...]")
    enter()
    host = os.environ.get("ORVALIS_SERVICE_HOST")
    ca_dir = os.environ.get("ORVALIS_TEST_CA_DIR")
    if not host or not ca_dir:
        sys.exit("sandbox.py: ORVALIS_SERVICE_HOST and ORVALIS_TEST_CA_DIR must be set")
    network(host, ca_dir)
    x_sockets()
    policies = os.environ.get("ORVALIS_TEST_POLICY_DIR")
    if policies:
        os.makedirs(policies, exist_ok=True)
        run("mount", "-t", "tmpfs", "-o", "mode=0755", "orvalis-policies", policies)
    sys.stdout.flush()
    os.execvp(sys.argv[1], sys.argv[1:])


if __name__ == "__main__":
    main()
