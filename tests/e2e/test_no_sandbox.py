"""Where the engine's sandbox cannot be made (bubblewrap missing, or present
and failing), the client runs its pages without it and says so once in its
log, rather than ending with the web process that could not start."""
import contextlib
import subprocess

import pytest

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
def test_without_a_sandbox_the_pages_run_unsandboxed_and_the_log_says_so(client, standin, stand_in):
    with bubblewrap_replaced_by(stand_in):
        run = client.start()
        standin.wait_request("/grade", 60)
        assert run.alive()
        run.stop()
    log = run.output()
    assert log.count(NOTICE) == 1, log
