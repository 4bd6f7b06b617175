"""Where the engine's sandbox cannot be made (bubblewrap missing, or present
and failing, or user namespaces refused to the user), the client runs its
pages without it and says so once in its log, rather than ending with the
web process that could not start."""
import contextlib
import os
import subprocess
import sys
from pathlib import Path

import pytest

from harness import E2E_DIR, free_uid

BUBBLEWRAP = "/usr/bin/bwrap"
NOTICE = "a área isolada do conteúdo web não pode ser criada"


@contextlib.contextmanager
def bubblewrap_replaced_by(path):
    """Puts path over bubblewrap in the sandbox's own mounts, for a while."""
    subprocess.run(["mount", "--bind", path, BUBBLEWRAP], check=True)
    try:
        yield
    finally:
        subprocess.run(["umount", BUBBLEWRAP], check=True)


@pytest.mark.parametrize("stand_in", ["/bin/false", "/dev/null"], ids=["failing", "not-executable"])
def test_without_a_sandbox_the_pages_run_unsandboxed_and_the_log_says_so(client, user, standin, stand_in):
    with bubblewrap_replaced_by(stand_in):
        run = client.start()
        standin.wait_request("/grade", 60)
        assert run.alive()
        run.stop()
    log = run.output()
    assert log.count(NOTICE) == 1, log
    # The log file's start line, its first, says the pages ran without it;
    # the reason follows it.
    lines = user.log_file.read_text(encoding="utf-8").splitlines()
    assert " início: " in lines[0] and "área isolada do conteúdo web desligada" in lines[0], lines
    assert sum(NOTICE in line for line in lines[1:]) == 1, lines


def test_where_user_namespaces_are_refused_to_the_user_the_pages_run_unsandboxed(session, user, display,
                                                                               standin):
    """The client as a user without rights, in a user namespace whose limit
    on new ones is 0, as on a kernel or under a security module that refuses
    them: bubblewrap itself cannot make the sandbox there."""
    uid = free_uid()
    os.chmod(session.tmp, 0o711)
    for top in (session.tmp / "home", Path(session.env["XDG_RUNTIME_DIR"])):
        for folder, _, files in os.walk(top):
            for path in [folder, *(os.path.join(folder, f) for f in files)]:
                os.chown(path, uid, uid)
    as_user = ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"]
    # A session bus of the user's own: a bus admits only the user it runs as.
    bus = session.spawn([*as_user, "dbus-daemon", "--session", "--nofork", "--print-address=1"],
                        stdout=subprocess.PIPE)
    user_bus = {"DBUS_SESSION_BUS_ADDRESS": bus.stdout.readline().decode().strip()}
    without_namespaces = [sys.executable, str(E2E_DIR / "no_namespaces.py"), str(uid)]
    refused = subprocess.run([*without_namespaces, BUBBLEWRAP, "--unshare-user", "--ro-bind", "/", "/", "true"],
                             env=dict(session.env, **user_bus), capture_output=True, text=True, check=False)
    assert refused.returncode != 0, "bubblewrap made a namespace where none may be made"

    run = session.client().start(extra=user_bus, wrapper=without_namespaces)
    standin.wait_request("/grade", 60)
    assert run.alive(), run.output()
    run.stop()
    assert run.output().count(NOTICE) == 1, run.output()
