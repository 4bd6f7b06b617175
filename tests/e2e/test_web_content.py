"""Web content in the main window: a page whose web process dies or freezes
comes back by itself (the loader page, or the offline page after a third
loss within ten minutes, brings the service back); the service's pages ask
the user before they use the location, the camera or the microphone; the
windows they open are windows of the client; and their frames load as the
engine decides, apart from the main frame's navigation policy."""
import os
import signal

import pytest

import a11y
import xstate
from harness import holds_for, wait_until
from panel import Panel


def web_processes(run):
    """The pids of the client's web content processes: its descendants (the
    sandbox stands between them) of that name."""
    names, parents = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, encoding="utf-8") as f:
                stat = f.read()
        except OSError:
            continue
        names[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
        parents[int(entry)] = int(stat[stat.rindex(")") + 2:].split()[1])

    def descends(pid):
        while pid > 1:
            pid = parents.get(pid, 0)
            if pid == run.pid:
                return True
        return False

    return [pid for pid, name in names.items() if name.startswith("WebKitWebProc") and descends(pid)]


def signal_web_processes(run, number):
    pids = web_processes(run)
    assert pids, "the client has no web process"
    for pid in pids:
        os.kill(pid, number)
    return pids


def back_on_the_service(standin, mark, timeout=30, page="/grade"):
    """Waits for the loader's check and then the start page, after request mark."""
    standin.wait_request(page, timeout, after=standin.wait_request("/login", timeout, after=mark))


def test_a_killed_web_process_brings_the_service_back_each_time(client, display, standin):
    # The third loss within ten minutes puts the offline page in place
    # instead of the loader; with the service answering, that page's own
    # check brings the service back just the same.
    run = client.start()
    standin.wait_request("/grade", 30)
    for _ in range(3):
        mark = standin.count()
        signal_web_processes(run, signal.SIGKILL)
        back_on_the_service(standin, mark)
    assert run.alive()
    run.stop()


@pytest.mark.parametrize("how", ["key-press", "untouched", "endless-script"])
def test_a_page_frozen_past_the_limit_is_ended_and_the_service_comes_back(client, display, standin, user, how):
    """A web process stopped, whether someone types into the frozen page (the
    engine then waits on it) or nobody touches the window at all; or a page
    whose script never returns, its process running flat out."""
    endless = how == "endless-script"
    page = "/teste/trava" if endless else "/grade"
    if endless:
        user.set_start_page(page)
    run = client.start()
    wid = display.wait_window(timeout=60)
    standin.wait_request(page, 30)
    mark = standin.count()
    frozen = [] if endless else signal_web_processes(run, signal.SIGSTOP)
    try:
        if how == "key-press":
            display.key(wid, "Tab")
        back_on_the_service(standin, mark, timeout=60, page=page)
    finally:
        for pid in frozen:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
    assert run.alive()
    run.stop()


# What a service page asks for: its test page (which asks twice and reports
# each outcome), the question put to the user, how the page sees an
# allowance, and what it sees when denied. The microphone stands for the
# camera, which takes the same question and answer: no video device can
# exist here. A location allowed may still find no position.
ASKED = {
    "location": ("localizacao", "O serviço pede acesso à sua localização.", lambda v: v != "erro-1", "erro-1"),
    "microphone": ("microfone", "O serviço pede acesso ao microfone.", lambda v: v == "fluxo 1",
                   "erro NotAllowedError"),
}


def prepare_asking(request, kind):
    if kind == "microphone":
        request.getfixturevalue("sound").add_microphone()
    return ASKED[kind]


@pytest.mark.parametrize("answer", ["Permitir", "Negar"])
@pytest.mark.parametrize("kind", ASKED)
def test_the_service_asks_once_and_the_page_gets_the_answer(request, client, display, standin, user, session,
                                                            screenshot, kind, answer):
    step, text, allowed, denied = prepare_asking(request, kind)
    user.set_start_page("/teste/" + step)
    run = client.start(unset=("NO_AT_BRIDGE",))
    wid = display.wait_window(timeout=60)
    question = a11y.read(session, a11y.ALERT, ready=lambda t: a11y.nodes(t, "push button", answer), timeout=60)
    assert any(text in (n["name"] or n["text"]) for n in question), question
    screenshot(display, "%s-question" % kind)
    display.click(*a11y.centre(a11y.nodes(question, "push button", answer)[0]))
    first = standin.wait_report(30, passo=step)
    again = standin.wait_report(30, passo=step + "-de-novo")
    assert (allowed(first) if answer == "Permitir" else first == denied) and again == first, (first, again)
    assert xstate.dialogs(display, wid) == [], "asked a second time"
    run.stop()


@pytest.mark.parametrize("kind", ASKED)
def test_a_frame_of_another_origin_is_denied_without_a_question(request, client, display, standin, user, kind):
    step, _, _, denied = prepare_asking(request, kind)
    standin.listen(8443)
    user.set_start_page("/teste/quadro-" + step)
    run = client.start()
    wid = display.wait_window(timeout=60)
    assert standin.wait_report(60, passo=step) == denied
    assert standin.wait_report(30, passo=step + "-de-novo") == denied
    assert xstate.dialogs(display, wid) == [], "the frame's request was put to the user"
    run.stop()


def test_a_window_in_the_tray_stays_there_while_its_lost_page_comes_back(client, display, standin, user,
                                                                         session, bus):
    panel = Panel(session)
    user.write_settings('{"tray_hint": true}')
    run = client.start()
    wid = display.wait_window(timeout=60)
    standin.wait_request("/grade", 60)
    panel.wait_item()
    display.close_window(wid)  # to the tray
    wait_until(lambda: xstate.wm_state(display, wid) == "withdrawn", 10, "the window in the tray")
    mark = standin.count()
    signal_web_processes(run, signal.SIGKILL)
    back_on_the_service(standin, mark)
    holds_for(lambda: xstate.wm_state(display, wid) == "withdrawn", 1, "the window in the tray")
    run.stop()


def test_the_web_process_runs_in_a_sandbox_of_its_own(client, standin):
    run = client.start()
    standin.wait_request("/grade", 60)
    pids = web_processes(run)
    assert pids, "the client has no web process"
    own = os.readlink("/proc/%d/ns/mnt" % run.pid)
    for pid in pids:
        assert os.readlink("/proc/%d/ns/mnt" % pid) != own, "a web process shares the client's mounts"
    run.stop()


@pytest.mark.parametrize("via", ["open", "link"])
def test_a_window_the_service_opens_is_a_window_of_the_client(client, display, standin, user, url_recorder, via):
    """window.open (sized by its features, with window.opener) and a
    blank-target link within the service each open a window of the client,
    whose own navigations pass the link policy and which closes itself."""
    user.set_start_page("/teste/janela")
    run = client.start()
    wid = display.wait_window(timeout=60)
    standin.wait_request("/teste/janela", 60)
    x, y, w, h = display.geometry(wid)
    # The button (upper half) or the link (lower half) painted where it is clicked.
    target = x + w // 2, y + (h // 4 if via == "open" else 3 * h // 4)
    display.wait_pixel(*target, "#2d6b66" if via == "open" else "#5a4a2d", 30)
    display.click(*target)
    popup = display.wait_window("Janela filha", 30)
    if via == "open":
        assert display.geometry(popup)[2:] == (520, 380)
        assert standin.wait_report(20, passo="filha-open") == "/teste/janela"  # window.opener
        assert standin.wait_report(20, passo="filha-fora") == "/teste/filha"
        assert standin.wait_report(20, passo="filha-arquivo") == "/teste/filha"
        assert url_recorder.handled() == ["https://outro.example/da-janela"]
        wait_until(lambda: not display.windows("Janela filha"), 20, "the window closed by window.close()")
    else:
        assert standin.wait_report(20, passo="filha-link") == "nenhum"  # blank-target links open without opener
        assert url_recorder.handled() == []
    assert display.windows(visible=True) == [wid], "the main window went away"
    assert run.alive()
    run.stop()


FRAMES = ("quadro-fora", "quadro-redirecionado", "quadro-mesmo", "quadro-srcdoc", "quadro-dados", "quadro-vazio")


def frame_rounds(standin, step):
    return [int(value.split()[0]) for value in standin.reports(passo=step)]


def test_frames_load_as_the_engine_decides_and_never_move_the_window(client, display, standin, user, url_recorder,
                                                                      session, screenshot):
    """Frames from another https host (directly and by a redirect), from the
    service host, empty, srcdoc and inline all load; none reaches the
    system's handler, and their loads do not bring a window in the tray back."""
    panel = Panel(session)
    standin.listen(8444, certificate="other")
    user.write_settings('{"tray_hint": true, "config": {"pagina_inicial": "/teste/quadros"}}')
    run = client.start()
    wid = display.wait_window(timeout=60)
    for step in FRAMES:
        standin.wait_report(60, passo=step)
    assert standin.reports(passo="quadro-fora")[0].split()[1] == "outro.example:8444"
    assert standin.reports(passo="quadro-redirecionado")[0].split()[1] == "outro.example:8444"
    assert standin.reports(passo="quadro-vazio")[0].split()[1] == "about:blank"
    screenshot(display, "frames")
    panel.wait_item()
    display.close_window(wid)  # to the tray
    wait_until(lambda: xstate.wm_state(display, wid) == "withdrawn", 10, "the window in the tray")
    hidden_from = {step: max(frame_rounds(standin, step)) for step in FRAMES}
    # Two more rounds of every frame while the window is in the tray.
    wait_until(lambda: all(max(frame_rounds(standin, step)) >= hidden_from[step] + 2 for step in FRAMES), 30,
               lambda: "two more rounds of frames; requests: %s" % standin.paths()[-20:])
    assert xstate.wm_state(display, wid) == "withdrawn", "a frame's load brought the window back"
    assert url_recorder.handled() == []
    run.stop()


def test_a_link_clicked_in_a_frame_of_another_host_loads_in_the_frame(client, display, standin, user, url_recorder):
    standin.listen(8444, certificate="other")
    user.set_start_page("/teste/quadro-link")
    run = client.start()
    wid = display.wait_window(timeout=60)
    standin.wait_report(60, passo="quadro-fora")
    x, y, w, h = display.geometry(wid)
    target = x + w // 2, y + 3 * h // 4  # the large frame below, one link
    display.wait_pixel(*target, "#2d4a6b", 30)  # the link painted in the frame
    display.click(*target)
    assert standin.wait_report(20, passo="quadro-fora-2") == "outro.example:8444"
    holds_for(lambda: url_recorder.handled() == [] and standin.paths().count("/teste/quadro-link") == 1, 1,
              lambda: "the service page kept, nothing handed out (handed out %s, loads of the page %d)"
              % (url_recorder.handled(), standin.paths().count("/teste/quadro-link")))
    run.stop()


@pytest.mark.parametrize("page, credentials", [("para-fora", ""), ("para-fora-credenciais", "{host}:443@")])
def test_the_main_frame_sent_to_another_host_goes_out_before_any_request(client, standin, user, url_recorder,
                                                                         page, credentials):
    """The other host is served here, so a request the client made for it
    would be logged: the main frame's load is stopped before it, also when
    user information in front of that host spells the service's."""
    standin.listen(8444, certificate="other")
    user.set_start_page("/teste/" + page)
    run = client.start()
    outside = "https://%soutro.example:8444/teste/quadro-fora-2?principal=1" % credentials.format(
        host=os.environ["ORVALIS_SERVICE_HOST"])
    wait_until(lambda: url_recorder.handled() == [outside], 60,
               lambda: "the handler to get %s; it got %s" % (outside, url_recorder.handled()))
    assert not [p for p in standin.paths() if p.startswith("/teste/quadro-fora-2")], standin.paths()
    assert standin.paths().count("/teste/" + page) == 1, "the service page was left"
    run.stop()


def test_the_main_frame_sent_to_an_empty_document_comes_back_to_its_page(client, standin, user, url_recorder):
    """about:blank and about:srcdoc load in frames; the main frame sent there
    returns to the page it left."""
    user.set_start_page("/teste/sai-da-pagina")
    run = client.start()
    wait_until(lambda: "2" in standin.reports(passo="mostrada"), 60,
               lambda: "the page shown again after two exits; reports: %s" % standin.reports(passo="mostrada"))
    assert url_recorder.handled() == []
    run.stop()
