"""The administrators' policies as a user meets them: fixed values in force
from the start, their rows locked in the settings page and their tray switch
that cannot be turned, a save that leaves them fixed, the user's own values
back moments after the policy file goes, and a bad value named in the log
while the client starts as usual. The policies live in the tests' client's
own folder, which the sandbox gives each test empty."""
import json
import os
import shutil
from pathlib import Path

import pytest

import a11y
from harness import MAIN_TITLE, holds_for, wait_until
from panel import Panel

SETTINGS_TITLE = "Configurações — Orvalis"
FIXED_WORDS = "Definido pelo administrador"


@pytest.fixture
def policies():
    folder = Path(os.environ["ORVALIS_TEST_POLICY_DIR"])
    for name in ("managed", "recommended"):
        shutil.rmtree(folder / name, ignore_errors=True)
        (folder / name).mkdir()
    return folder


@pytest.fixture
def panel(session, bus):
    return Panel(session)


def stored(user):
    return json.loads(user.settings_file.read_text())["config"]


def mute_entry(item):
    return next(e for e in item.layout() if e.get("label") == "Silenciar alarmes")


def settings_page(session, ready=None):
    return a11y.read(session, SETTINGS_TITLE, timeout=30,
                     ready=ready or (lambda tree: a11y.nodes(tree, "push button", "Salvar")))


def fixed_rows(tree):
    """The labels of the rows that carry the administrator's words (the
    words follow the label's own text)."""
    return [tree[i - 1]["text"] for i, n in enumerate(tree) if i and n["text"] == FIXED_WORDS]


def click(display, window, node):
    display.focus(window)
    display.click(*a11y.centre(node))


def test_fixed_values_are_in_force_locked_everywhere_and_leave_when_their_file_goes(
        policies, session, client, display, panel, standin, user, screenshot):
    user.write_settings(json.dumps({"config": {"som_alarme": True, "pagina_inicial": "/mosaico"}}))
    rule = policies / "managed" / "10-empresa.json"
    rule.write_text(json.dumps({"som_alarme": False, "pagina_inicial": "/alarmes"}))
    run = client.start(unset=("NO_AT_BRIDGE",))
    main = display.wait_window(timeout=60)
    standin.wait_request("/alarmes", 60)
    item = panel.wait_item()

    # The tray shows the fixed state, greyed, and a click on it changes
    # nothing.
    assert item.marks()["Silenciar alarmes"] == 1
    assert mute_entry(item).get("enabled") is False, mute_entry(item)
    before = user.settings_file.read_text()
    item.click("Silenciar alarmes")
    holds_for(lambda: item.marks()["Silenciar alarmes"] == 1, 2, "the mute mark kept on")
    assert user.settings_file.read_text() == before

    # The settings page: the two rows locked with the administrator's words.
    a11y.read(session, MAIN_TITLE, timeout=60, ready=lambda tree: any(
        n["role"] == "document web" and n["name"].endswith(" — Serviço de teste") for n in tree))
    display.key(main, "ctrl+comma")
    settings = display.wait_window(SETTINGS_TITLE, 30)
    tree = settings_page(session, ready=lambda tree: len(fixed_rows(tree)) == 2)
    assert fixed_rows(tree) == ["Som de alarme", "Página inicial"]
    boxes = a11y.nodes(tree, "check box")
    sound = boxes[3]
    assert "checked" not in sound["states"] and "enabled" not in sound["states"], sound
    assert all("enabled" in box["states"] for box in boxes[:3]), boxes
    page_list = a11y.nodes(tree, "combo box")[0]
    assert "enabled" not in page_list["states"], page_list
    screenshot(display, "policies-fixed-rows")

    # "Salvar" applies the rest and leaves the fixed values as they are.
    click(display, settings, a11y.nodes(tree, "check box")[1])  # Minimizar para a bandeja
    click(display, settings, a11y.nodes(tree, "push button", "Salvar")[0])
    saved = "Configurações salvas. Os itens definidos pelo administrador foram mantidos."
    settings_page(session, ready=lambda tree: any(saved in (n["text"] or n["name"] or "") for n in tree))
    config = stored(user)
    assert config["minimizar_bandeja"] is False, config
    assert config["som_alarme"] is True and config["pagina_inicial"] == "/mosaico", config
    assert item.marks()["Silenciar alarmes"] == 1

    # The file goes: within moments the user's own values are back, the
    # switch can be turned, the page's rows are free again.
    rule.unlink()
    wait_until(lambda: item.marks()["Silenciar alarmes"] == 0 and mute_entry(item).get("enabled", True), 10,
               lambda: "the user's sound back in the tray: %s" % mute_entry(item))
    tree = settings_page(session, ready=lambda tree: not fixed_rows(tree) and all(
        "enabled" in box["states"] for box in a11y.nodes(tree, "check box")))
    assert "checked" in a11y.nodes(tree, "check box")[3]["states"]
    screenshot(display, "policies-removed")
    item.click("Silenciar alarmes")
    wait_until(lambda: item.marks()["Silenciar alarmes"] == 1, 10, "the mute mark on again")
    assert stored(user)["som_alarme"] is False
    run.stop()


def test_a_policy_with_a_bad_value_is_named_and_the_client_starts_as_usual(
        policies, client, display, panel, standin, user):
    (policies / "managed" / "empresa.json").write_text(json.dumps({"zoom": "grande", "som_alarme": False}))
    (policies / "recommended" / "quebrado.json").write_text("{nada")
    run = client.start()
    display.wait_window(timeout=60)
    standin.wait_request("/grade", 60)
    item = panel.wait_item()
    # The good value is in force; the bad ones are each named once, in the
    # log and on the error output.
    assert item.marks()["Silenciar alarmes"] == 1
    for text in (run.output, lambda: user.log_file.read_text(encoding="utf-8") if user.log_file.exists() else ""):
        wait_until(lambda: "política zoom" in text() and "quebrado.json" in text(), 10,
                   lambda: "the bad values named: %r" % text()[-2000:])
        ignored = [line for line in text().splitlines() if "ignorada" in line]
        assert len(ignored) == 2, ignored
        assert any("zoom" in line and "\"grande\"" in line for line in ignored), ignored
    # The log's start line names the policy in force and where it comes from.
    start = next(line for line in user.log_file.read_text(encoding="utf-8").splitlines() if "início:" in line)
    assert "som_alarme=false (máquina (fixa), %s)" % (policies / "managed" / "empresa.json") in start, start
    run.stop()
