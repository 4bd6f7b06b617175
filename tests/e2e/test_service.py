"""The main window on the service's pages: a redirect to a local file,
notifications without a prompt, a sign-in cookie that survives a restart, and
downloads."""

import pytest

from harness import headers, holds_for, wait_until


# --- the navigation hook -------------------------------------------------------
def test_a_redirect_to_a_local_file_is_refused(client, display, standin, user, url_recorder):
    # The stand-in redirects to a red local page. WebKit leaves the view blank
    # when it refuses a redirect of a navigation that was moving to another
    # site's process.
    user.set_start_page("/teste/para-arquivo")
    run = client.start()
    standin.wait_request("/teste/para-arquivo", 30)
    wid = display.wait_window(timeout=10)
    x, y, w, h = display.geometry(wid)
    # The file must never show: the window is watched for six seconds.
    holds_for(lambda: display.pixel(x + w // 2, y + h // 2) != "#ff0000", 6, "the local file never shown",
              interval=0.5)
    assert url_recorder.handled() == [], "something reached the default handler"
    run.stop()


# --- notifications -------------------------------------------------------------
def test_notifications_are_granted_and_shown_on_a_fresh_profile(client, display, standin, user, notifications):
    user.set_start_page("/teste/notificacao")
    run = client.start()
    permission = standin.wait_report(30, passo="permissao")
    assert permission == "granted", "Notification.permission is %s on a fresh profile" % permission
    wait_until(lambda: any(n["summary"] == "Alarme crítico" for n in notifications.shown()), 10,
               lambda: "the notification on the desktop; shown: %s" % notifications.shown())
    run.stop()


@pytest.mark.parametrize("notifications", [("--slow", "0.5"), ("--refuse", "2")], ids=["slow", "refusing"],
                         indirect=True)
def test_a_notification_service_that_answers_late_or_refuses_loses_no_alarm(client, display, standin, user,
                                                                            notifications):
    # A busy session's notification service answers in half a second: the
    # engine's own path gave up on it after a few milliseconds and dropped
    # every notification of the run. One that refuses the first two is asked
    # again.
    user.set_start_page("/teste/notificacao")
    run = client.start()
    assert standin.wait_report(30, passo="permissao") == "granted"
    wait_until(lambda: any(n["summary"] == "Alarme crítico" for n in notifications.shown()), 20,
               lambda: "the notification on the desktop; shown: %s" % notifications.shown())
    assert len(notifications.shown()) == 1, "shown more than once: %s" % notifications.shown()
    run.stop()


def test_a_page_of_another_origin_is_not_granted_notifications(client, display, standin, user, notifications):
    # The same page on another port is another origin: no grant, and the
    # engine decides as by default (no prompt here, so no permission).
    standin.listen(8443)
    user.set_start_page("/teste/outra-origem")
    run = client.start()
    permission = standin.wait_report(30, passo="permissao", porta="8443")
    assert permission != "granted", "a page of another origin was granted notifications"
    run.stop()


# --- a sign-in cookie survives a restart ---------------------------------------
def test_the_sign_in_cookie_survives_a_restart(client, display, standin, user):
    user.set_start_page("/teste/entrar")
    run = client.start()
    # The page's own request after loading carries the cookie once the client has it.
    wait_until(lambda: any("sessao=operador-7" in headers(r).get("cookie", "")
                           for r in standin.requests() if r["path"].startswith("/teste/resultado?passo=sessao")),
               30, lambda: "the cookie in the page's request; requests: %s" % standin.requests())
    run.stop()

    mark = standin.count()
    run = client.start()
    number = standin.wait_request("/teste/entrar", 30, after=mark)
    sent = headers(standin.requests()[number])
    assert "sessao=operador-7" in sent.get("cookie", ""), "the cookie was not sent after a restart: %s" % sent
    checks = [r for r in standin.requests(mark) if r["path"] == "/login"]
    assert checks and not any("cookie" in headers(r) for r in checks), "the connection check sent a cookie"
    run.stop()


# --- downloads -------------------------------------------------------------------
def test_downloads_land_in_downloads_under_a_free_name(client, display, standin, user):
    user.downloads.mkdir(parents=True, exist_ok=True)
    (user.downloads / "relatorio.txt").write_text("antigo\n")
    user.set_start_page("/teste/download")
    run = client.start()
    standin.wait_request("/teste/anexo", 30)
    expected = {
        "clipe.txt": "clipe de teste\n",             # the blob
        "relatorio (1).txt": "relatório de teste\n",  # the attachment, beside an older file
        "relatorio.txt": "antigo\n",                  # never overwritten
    }

    def landed():
        return all((user.downloads / name).is_file() and
                   (user.downloads / name).read_text(encoding="utf-8") == text for name, text in expected.items())

    wait_until(landed, 10, lambda: "the downloads; Downloads holds %s" % {
        p.name: p.read_bytes() for p in user.downloads.iterdir()})
    run.stop()


def test_a_download_cut_off_leaves_nothing_and_each_outcome_is_notified(client, display, standin, user,
                                                                        notifications):
    user.set_start_page("/teste/download-falho")
    run = client.start()

    def both_told():
        summaries = [n["summary"] for n in notifications.shown()]
        return "Download concluído" in summaries and "Falha no download" in summaries

    wait_until(both_told, 30, lambda: "both download notifications; shown: %s" % notifications.shown())
    told = {n["summary"]: n["body"] for n in notifications.shown()}
    assert "relatorio.txt" in told["Download concluído"]
    assert "cortado.bin" in told["Falha no download"]
    assert (user.downloads / "relatorio.txt").read_text(encoding="utf-8") == "relatório de teste\n"
    left = sorted(p.name for p in user.downloads.iterdir())
    assert left == ["relatorio.txt"], "the cut-off download left %s" % left
    run.stop()
