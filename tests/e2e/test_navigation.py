"""The page script and the navigation hook on a service page: one walk
through /teste/roteiro, which reports each step to the stand-in (the marker,
window.open, blank-target links, refused links, redirects) and ends on a link
to the service host in capitals."""
import contextlib
from types import SimpleNamespace

import pytest

import harness
from harness import wait_until


@pytest.fixture(scope="module")
def walk(request):
    """One run of /teste/roteiro, shared by the tests of this module."""
    session = harness.Session()
    request.addfinalizer(session.close)
    user = session.user()
    session.start_display()
    session.start_bus()
    walk = SimpleNamespace(session=session, standin=session.start_standin(), recorder=session.url_recorder())
    user.set_start_page("/teste/roteiro")
    run = session.client().start()
    walk.standin.wait_request("/teste/roteiro", 30)
    walk.standin.wait_report(60, passo="redirecionamentos")
    # Its last step; a test below checks that it came.
    with contextlib.suppress(AssertionError):
        wait_until(lambda: "/alarmes?maiusculo=1" in walk.standin.paths(), 10, "the capital-letter link")
    run.stop()
    return walk


def test_the_page_script_sets_the_marker(walk):
    assert walk.standin.reports(passo="marcador") == ['{"platform":"windows","version":"0.1.0"}']


STAYS = [
    ("open-fora", "true,/teste/roteiro"),     # window.open outside: null, the window stays
    ("open-dentro", "/teste/roteiro"),        # window.open inside: popups, the window stays
    ("link-fora", "/teste/roteiro"),          # a blank-target link outside
    ("links-recusados", "/teste/roteiro,/teste/roteiro — Serviço de teste"),  # http, file, javascript, data
    ("redirecionamentos", "/teste/roteiro"),  # redirects to https and http outside
]


@pytest.mark.parametrize("step, expected", STAYS, ids=[step for step, _ in STAYS])
def test_the_window_stays_on_the_service(walk, step, expected):
    assert walk.standin.reports(passo=step) == [expected]


def test_a_link_to_the_service_host_in_capitals_stays_inside(walk):
    assert "/alarmes?maiusculo=1" in walk.standin.paths(), "the link went elsewhere: %s" % walk.standin.paths()


def test_outside_urls_reach_the_default_handler(walk):
    assert sorted(walk.recorder.handled()) == [
        "https://outro.example/doc", "https://outro.example/popup", "https://outro.example/redir"]
