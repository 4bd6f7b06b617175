"""A page that eats memory: its web process is ended at the engine's limit
for it, the client lives, the window's recovery brings the loader and then
the start page back, and the log says so."""
import os
import time

from harness import wait_until

GIB = 1 << 30


def tree_rss(pid):
    """The resident memory of pid and of all its descendants, in bytes."""
    children = {}
    rss = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open("/proc/%s/statm" % entry, encoding="utf-8") as f:
                pages = int(f.read().split()[1])
        except (OSError, IndexError, ValueError):
            continue  # gone meanwhile
        children.setdefault(int(fields[1]), []).append(int(entry))
        rss[int(entry)] = pages * os.sysconf("SC_PAGE_SIZE")
    total, pending = 0, [pid]
    while pending:
        current = pending.pop()
        total += rss.get(current, 0)
        pending.extend(children.get(current, []))
    return total


def test_a_runaway_page_is_ended_and_the_window_recovers(client, user, standin):
    user.set_start_page("/teste/memoria")
    run = client.start()
    first = standin.wait_request("/teste/memoria", 60)
    began = time.time()
    peak = [0]

    def recovered():
        assert run.alive(), "the client ended with its page"
        peak[0] = max(peak[0], tree_rss(run.pid))
        paths = standin.paths(first + 1)
        return "/login" in paths and "/teste/memoria" in paths[paths.index("/login"):]

    # The limit is an eighth of the machine's memory, within 2 and 4 GiB; the
    # page grows by about 100 MiB a second.
    wait_until(recovered, 180, lambda: "the loader and the start page again; requests: %s"
               % standin.paths(first + 1), interval=0.5)
    took = time.time() - began
    after = tree_rss(run.pid)
    print("ended and back after %.0fs; tree peak %.2f GiB, %.2f GiB after" % (took, peak[0] / GIB, after / GIB))
    assert peak[0] > 1.5 * GIB, "the page did not grow as it should (peak %.2f GiB)" % (peak[0] / GIB)
    assert after < peak[0] / 2, "the memory did not fall back (%.2f GiB)" % (after / GIB)
    assert run.alive()
    run.stop()
    log = user.log_file.read_text(encoding="utf-8")
    assert 'processo do conteúdo web da janela "main" passou do limite de memória' in log, log
    assert "recuperação: a janela principal volta pela página de carregamento" in log, log
