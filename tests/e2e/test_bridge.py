"""The page commands answer only the program's own pages: a service page that
calls the channel directly is refused and nothing happens."""
import json


def test_a_service_page_cannot_call_the_page_commands(client, display, standin, user):
    user.set_start_page("/teste/ponte")
    run = client.start()
    standin.wait_request("/teste/ponte", 30)
    # The page calls apply_settings, then get_settings, and reports each.
    standin.wait_report(20, comando="get_settings")
    for command in ("apply_settings", "get_settings"):
        answers = standin.reports(comando=command)
        assert answers and set(answers) <= {"recusado", "respondeu-403"}, \
            "%s from a service page was not refused: %s" % (command, answers)
    run.stop()
    settings = json.loads(user.settings_file.read_text())
    assert settings.get("config", {}).get("zoom") != 2, "a service page applied settings: %s" % settings
