"""The client's log, as an administrator reads it after a run: one file
under the user's XDG state folder with a timed line for the start, each
change of the connection check's answer with its reason, the watchdog's
offline page and the service's return, the hand-over of a later launch, an
error page and the end; the same lines on stderr. A log folder that cannot
be made leaves the client working."""
import re

from harness import offline_panel_shown, wait_until

TIMED = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d (.+)$")


def texts(user):
    """The log's lines without their times; every line must carry one."""
    lines = user.log_file.read_text(encoding="utf-8").splitlines()
    found = [TIMED.match(line) for line in lines]
    assert all(found), "lines without their time: %s" % [l for l, m in zip(lines, found) if not m]
    return [m.group(1) for m in found]


def in_order(lines, expected):
    """Whether each expected text starts a line, in this order."""
    at = 0
    for text in expected:
        at = next((i for i in range(at, len(lines)) if lines[i].startswith(text)), None)
        if at is None:
            return False
        at += 1
    return True


def test_a_run_leaves_the_start_the_checks_the_offline_page_the_return_and_the_end(
        client, user, standin):
    run = client.start()
    standin.wait_request("/grade", 60)
    mark = standin.count()
    # Three failed checks of the watchdog put the offline page up, whose own
    # check then brings the service back.
    standin.behave("fail 3")
    standin.wait_request("/grade", 120, after=mark)
    # The request comes before the window has the page: the return is seen
    # once the page commits.
    wait_until(lambda: any("o serviço voltou" in t for t in texts(user)), 30, "the return in the log")
    # A later launch hands over to this one and ends.
    assert client.start().wait_exit(30) == 0
    wait_until(lambda: any("outra execução" in t for t in texts(user)), 10, "the hand-over in the log")
    run.stop()

    lines = texts(user)
    start = lines[0]
    assert re.match(r"início: Orvalis \d+\.\d+\.\d+; plataforma Linux .+; motor WebKitGTK \d+\.\d+\.\d+; "
                    r"área isolada do conteúdo web (ligada|desligada); políticas em vigor: nenhuma$",
                    start), start
    assert in_order(lines, [
        "início:",
        "verificação de conexão: o serviço responde",
        "verificação de conexão: falhou (código de estado 503)",
        "vigia da conexão: o serviço não respondeu a três verificações seguidas; página offline",
        "verificação de conexão: o serviço responde",
        "vigia da conexão: o serviço voltou à janela principal",
        "outra execução do programa entregou o pedido",
        "fim: código de saída 0",
    ]), "\n".join(lines)
    # A check that keeps its answer leaves no line: one failure line for the
    # three failures, one success line for each return.
    assert sum(t.startswith("verificação de conexão: falhou") for t in lines) == 1, lines
    # The same lines on stderr, as before the file.
    assert "Orvalis: " + start in run.output()


def test_an_error_page_is_logged_with_the_pages_address(client, user, display, standin):
    user.set_start_page("/teste/laco")
    run = client.start()
    window = display.geometry(display.wait_window(timeout=60))
    wait_until(lambda: offline_panel_shown(display, window), 60, "the error page's panel", interval=0.5)
    run.stop()
    lines = texts(user)
    errors = [t for t in lines if t.startswith("página de erro:")]
    assert errors, lines
    assert all(t == "página de erro: a página https://servico.orvalis.test/teste/laco não carregou"
               for t in errors), errors


def test_a_log_folder_that_cannot_be_made_leaves_the_client_working(client, user, standin):
    # A file where the client's state folder should be.
    user.log_folder.parent.parent.mkdir(parents=True)
    user.log_folder.parent.write_text("não é uma pasta")
    run = client.start()
    standin.wait_request("/grade", 60)
    run.stop()
    output = run.output()
    assert "Orvalis: o registro não pode ser gravado" in output, output
    assert "Orvalis: início: Orvalis" in output, output
    assert user.log_folder.parent.read_text() == "não é uma pasta"
