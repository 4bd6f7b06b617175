/*
 * Drives the menu actions against a fake desktop and checks them by the ordered log of calls it
 * keeps. A test builds a Fixture, sends identifiers through handle_menu_event, and compares the
 * log, the zoom in the application state, and the settings in the store and on disk. The log grows
 * with each call, so tests that look at a later step clear it first. The remaining tests cover the
 * menu table, the parsing of accelerators into key chords, and the address rule and texts of the
 * windows that the actions open.
 */
#include "lib/app/actions.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "lib/app/apply_settings.hpp"
#include "lib/app/local_windows.hpp"
#include "lib/core/config.hpp"
#include "lib/desktop/accelerator.hpp"
#include "lib/store/settings.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

const std::string kOrigin(config::kServiceOrigin);

// The main window is added by a member initialiser, after the base class has built the desktop, so
// it is there for the first menu event. Adding it leaves no log entry, which lets tests compare
// the whole log without clearing it.
struct Fixture : testing::ClientFixture {
  std::shared_ptr<testing::FakeWindow> main = desktop.add_window("main", kOrigin + "/grade");

  Fixture() { state.set_local_base_url(*Url::parse(config::kLoaderUrl)); }
  void menu(std::string_view id) { handle_menu_event(services, id); }
  // The zoom as the settings file holds it now, read back from disk.
  double stored_zoom() {
    // A missing or malformed file parses to a discarded value instead of throwing. The result is
    // then -1, below the lowest zoom of 0.5, so it matches no expected factor.
    std::ifstream in(temp.path() / "settings.json");
    const auto json = nlohmann::json::parse(in, nullptr, false);
    return json.is_object() ? json["config"]["zoom"].get<double>() : -1;
  }
};

// The factors are compared exactly, so the long decimals are part of the contract: 1.1 + 0.1 is
// 1.2000000000000002 in a double. Rounding a step, or computing it as start plus a multiple of
// 0.1, would fail here.
TEST(Zoom, StepsAddWithoutRoundingClampAndPersistEveryChange) {
  struct Sequence {
    double start;
    std::vector<std::string> commands;
    std::vector<double> seen;
  };
  // Ten steps from 1.0 reach the upper bound, where 1.9000000000000008 + 0.1 is cut to 2.0. The
  // eleventh shows that a further step stays there.
  const std::vector<std::string> ten_in(11, "zoom_in");
  // The bound applies after the step, not before it: 3.0 with zoom_out becomes 2.9 and then 2.0,
  // whereas bounding first would give 1.9. A reset ignores the old factor, so 0.5 goes to 1.0 and
  // the next step to 1.1.
  const Sequence sequences[] = {
      {1.0,
       ten_in,
       {1.1, 1.2000000000000002, 1.3000000000000003, 1.4000000000000004, 1.5000000000000004,
        1.6000000000000005, 1.7000000000000006, 1.8000000000000007, 1.9000000000000008, 2.0, 2.0}},
      {1.0,
       std::vector<std::string>(6, "zoom_out"),
       {0.9, 0.8, 0.7000000000000001, 0.6000000000000001, 0.5000000000000001, 0.5}},
      {3.0, {"zoom_in"}, {2.0}},
      {3.0, {"zoom_out"}, {2.0}},
      {0.1, {"zoom_out"}, {0.5}},
      {1.7, {"zoom_reset"}, {1.0}},
      {0.5, {"zoom_reset", "zoom_in"}, {1.0, 1.1}},
  };
  for (const auto& [start, commands, seen] : sequences) {
    Fixture f;
    f.state.set_zoom(start);
    for (std::size_t i = 0; i < commands.size(); ++i) {
      f.menu(commands[i]);
      EXPECT_EQ(f.state.zoom(), seen[i]) << start << " " << commands[i] << " #" << i;
      EXPECT_EQ(f.main->zoom(), seen[i]);
      EXPECT_EQ(f.stored_zoom(), seen[i]);  // each change is written at once
    }
  }
}

TEST(Zoom, WithoutAMainWindowTheZoomIsStillRememberedAndStored) {
  Fixture f;
  f.desktop.remove_window("main");
  f.state.set_zoom(1.0);
  f.menu("zoom_in");
  EXPECT_EQ(f.state.zoom(), 1.1);
  EXPECT_EQ(f.stored_zoom(), 1.1);
  // Only the zoom changes in the record; nothing else of applying runs.
  Settings expected;
  expected.zoom = 1.1;
  EXPECT_EQ(load_settings(f.store), expected);
  EXPECT_TRUE(f.desktop.log.entries().empty());
}

// There are two ways to a new factor: set_zoom, and a settings record passed to apply_settings.
// Both must agree in the window, the state, the store and the file. JSON has no number for
// infinity, so the bound has to be applied before the factor is written.
TEST(Zoom, TheKeysAndTheSettingsPageBoundTheFactorAlike) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const std::pair<double, double> factors[] = {{9, 2.0},         {2.0, 2.0},       {1.25, 1.25},
                                               {0.5, 0.5},       {0.1, 0.5},       {-3, 0.5},
                                               {kInfinity, 2.0}, {-kInfinity, 0.5}};
  for (const auto& [given, bound] : factors) {
    // Each way gets a fixture of its own, so neither can pass on values left by the other.
    Fixture keys;
    set_zoom(keys.services, given);
    Fixture page;
    Settings record;
    record.zoom = given;
    apply_settings(page.desktop, page.store, page.state, record);
    for (auto* f : {&keys, &page}) {
      EXPECT_EQ(f->main->zoom(), bound) << given;
      EXPECT_EQ(f->state.zoom(), bound) << given;
      EXPECT_EQ(f->store.choices().zoom, bound) << given;
      EXPECT_EQ(f->stored_zoom(), bound) << given;
    }
  }
}

TEST(Zoom, AFailedWriteStillZoomsAndTheRunKeepsTheNewFactor) {
  Fixture f;
  // A folder in the place of the settings file makes the write fail without touching permissions.
  std::filesystem::create_directories(f.temp.path() / "settings.json");  // cannot be replaced
  f.state.set_zoom(1.0);
  f.menu("zoom_in");
  EXPECT_EQ(f.main->zoom(), 1.1);
  EXPECT_EQ(f.state.zoom(), 1.1);
  EXPECT_EQ(f.store.choices().zoom, 1.1);
  f.menu("zoom_in");  // the next step starts from the factor of the run
  EXPECT_EQ(f.main->zoom(), 1.2000000000000002);
  // The folder is still in the way, so this value can only come from what the store holds in
  // memory.
  EXPECT_EQ(load_settings(f.store).zoom, 1.2000000000000002);
  EXPECT_TRUE(std::filesystem::is_directory(f.temp.path() / "settings.json"));
  // The page's save in the same state applies all the same.
  Settings record;
  record.zoom = 0.8;
  record.som_alarme = false;
  apply_settings(f.desktop, f.store, f.state, record);
  EXPECT_EQ(f.main->zoom(), 0.8);
  EXPECT_TRUE(f.main->muted());
  EXPECT_EQ(load_settings(f.store), record);
}

// A stored start page that is empty, lacks the leading slash, or has a query, a non-ASCII letter
// or too great a length (129 characters here) falls back to /grade. Accepted paths are appended to
// the service origin unchanged.
TEST(OpenServicePath, HomeOpensTheSanitisedStartPageAndBringsTheWindowBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/grade"},
      {"mosaico", "/grade"},
      {"/grade?camera=2", "/grade"},
      {"/câmeras", "/grade"},
      {"/" + std::string(128, 'a'), "/grade"},
      {"/mosaico", "/mosaico"},
      {"/a_b-9/c", "/a_b-9/c"},
      {"//outro/x", "//outro/x"},  // a path of the service, never a host
  };
  for (const auto& [stored, opened] : cases) {
    Fixture f;
    Settings settings;
    settings.pagina_inicial = stored;
    // Written straight to the store, not through apply_settings, so the log holds nothing but the
    // calls of "home".
    f.store.set("config", settings_to_json(settings));
    f.menu("home");
    EXPECT_EQ(f.desktop.log.entries(),
              (std::vector<std::string>{"main.navigate(" + kOrigin + opened + ")", "main.show",
                                        "main.unminimize", "main.focus"}))
        << stored;
  }
}

// Expected calls are listed in order. "check" goes to the client's own page and, unlike the
// service pages, does not unminimize the window. "zoom_reset" sets the factor even when it is
// already 1.
TEST(MenuEvents, EveryIdentifierRunsItsActionAndNothingElseDoesAnything) {
  const std::string loader(config::kPrivateOrigin);
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"reload", {"main.evaluate_script(window.location.reload())"}},
      {"check", {"main.navigate(" + loader + "/index.html)", "main.show", "main.focus"}},
      {"quit", {"request_exit"}},
      {"fullscreen", {"main.is_fullscreen", "main.set_fullscreen(true)"}},
      {"mosaico",
       {"main.navigate(" + kOrigin + "/mosaico)", "main.show", "main.unminimize", "main.focus"}},
      {"status",
       {"main.navigate(" + kOrigin + "/saude)", "main.show", "main.unminimize", "main.focus"}},
      {"suporte",
       {"main.navigate(" + kOrigin + "/suporte)", "main.show", "main.unminimize", "main.focus"}},
      {"sobre", {"show_message(Sobre o Orvalis)"}},
      {"settings", {"create_window(settings)", "settings.show", "settings.focus"}},
      {"zoom_reset", {"main.set_zoom(1)"}},
      {"zoom_in", {"main.set_zoom(1.1)"}},
      {"zoom_out", {"main.set_zoom(0.9)"}},
  };
  for (const auto& [id, expected] : cases) {
    Fixture f;
    f.state.set_zoom(1.0);
    f.menu(id);
    // Runs the work queued for the UI thread, so that calls an action has posted are in the log
    // before it is compared.
    f.desktop.run_ui();
    EXPECT_EQ(f.desktop.log.entries(), expected) << id;
  }
  // Identifiers match exactly, so another case or a trailing space is unknown. The tray_ ones do
  // nothing through this handler, and none of them may create a settings file.
  for (const char* id : {"tray_abrir", "tray_mosaico", "tray_full", "tray_mute", "tray_auto",
                         "tray_sair", "Reload", "", "reload "}) {
    Fixture f;
    f.menu(id);
    f.desktop.run_ui();
    EXPECT_TRUE(f.desktop.log.entries().empty()) << id;
    EXPECT_FALSE(std::filesystem::exists(f.temp.path() / "settings.json")) << id;
  }
}

TEST(MenuEvents, FullscreenTogglesAndWindowActionsWithoutAMainWindowDoNothing) {
  Fixture f;
  f.menu("fullscreen");
  f.menu("fullscreen");
  EXPECT_EQ(f.desktop.log.entries(),
            (std::vector<std::string>{"main.is_fullscreen", "main.set_fullscreen(true)",
                                      "main.is_fullscreen", "main.set_fullscreen(false)"}));
  f.desktop.log.clear();
  f.desktop.log.failing = {"main.is_fullscreen"};  // unknown: taken as windowed
  f.menu("fullscreen");
  EXPECT_EQ(f.desktop.log.entries().back(), "main.set_fullscreen(true)");

  f.desktop.remove_window("main");
  f.desktop.log.clear();
  f.desktop.log.failing.clear();
  // These actions need the main window. The zoom commands are left out because they still store
  // their factor without it.
  for (const char* id : {"reload", "home", "check", "fullscreen", "mosaico", "status", "suporte"}) {
    f.menu(id);
  }
  f.desktop.run_ui();
  EXPECT_TRUE(f.desktop.log.entries().empty());
}

TEST(ApplicationMenu, ThreeSubmenusFourteenItemsOneSeparator) {
  const auto menu = application_menu();
  std::vector<std::string> rows;
  for (const auto& submenu : menu) {
    rows.push_back("[" + submenu.label + "]");
    for (const auto& item : submenu.items) {
      // A row is id|label|accelerator, so an empty last field means the item has no shortcut.
      rows.push_back(item.kind == MenuItem::Kind::kSeparator
                         ? "---"
                         : item.id + "|" + item.label + "|" + item.accelerator);
      if (item.kind != MenuItem::Kind::kSeparator) {
        // The menu handler ignores identifiers with this prefix, so an item carrying one would be
        // dead.
        EXPECT_FALSE(item.id.starts_with("tray_"));
        EXPECT_TRUE(item.accelerator.empty() || parse_accelerator(item.accelerator))
            << item.accelerator;
      }
    }
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "[Aplicativo]", "reload|Recarregar|F5", "home|Voltar ao início|",
                      "check|Verificar conexão|", "settings|Configurações|CmdOrCtrl+,", "---",
                      "quit|Sair|CmdOrCtrl+Q", "[Visualização]", "fullscreen|Tela cheia|F11",
                      "zoom_reset|Zoom padrão|CmdOrCtrl+0", "zoom_in|Aumentar zoom|CmdOrCtrl+Plus",
                      "zoom_out|Diminuir zoom|CmdOrCtrl+-", "mosaico|Abrir mosaico|CmdOrCtrl+M",
                      "[Ajuda]", "status|Status do sistema|", "suporte|Suporte|",
                      "info_suporte|Informações de suporte|", "sobre|Sobre o Orvalis|"}));
}

// A chord starts with the Ctrl and Shift flags and ends with the key name, letters in lower case.
// Plus needs three chords because the sign may come from its own key, from the equals key it often
// shares, or from the keypad; minus needs two. An unknown modifier, a missing key, F0, F25 or an
// unsupported key gives no chord at all.
TEST(Accelerators, ParseIntoChordsWithTheKeysPeoplePress) {
  using Chords = std::vector<KeyChord>;
  const std::pair<const char*, Chords> cases[] = {
      {"F5", {{false, false, false, "F5"}}},
      {"F11", {{false, false, false, "F11"}}},
      {"CmdOrCtrl+,", {{true, false, false, "comma"}}},
      {"CmdOrCtrl+Q", {{true, false, false, "q"}}},
      {"CmdOrCtrl+0", {{true, false, false, "0"}}},
      {"CmdOrCtrl+Plus",
       {{true, false, false, "plus"},
        {true, false, false, "equal"},
        {true, false, false, "KP_Add"}}},
      {"CmdOrCtrl+-", {{true, false, false, "minus"}, {true, false, false, "KP_Subtract"}}},
      {"CmdOrCtrl+M", {{true, false, false, "m"}}},
      {"Ctrl+Shift+F", {{true, true, false, "f"}}},
      {"CmdOrCtrl++",
       {{true, false, false, "plus"},
        {true, false, false, "equal"},
        {true, false, false, "KP_Add"}}},
      {"", {}},
      {"CmdOrCtrl+", {}},
      {"Hyper+Q", {}},
      {"F0", {}},
      {"F25", {}},
      {"Ctrl+Enter", {}},
  };
  for (const auto& [text, chords] : cases) EXPECT_EQ(accelerator_chords(text), chords) << text;
}

TEST(SettingsWindow, OneAtMostTheSecondRequestShowsAndFocusesOnly) {
  Fixture f;
  f.menu("settings");
  // at() throws when no such window was requested, which fails the test here.
  const auto& spec = f.desktop.specs.at("settings");
  EXPECT_EQ(spec.url, std::string(config::kPrivateOrigin) + "/settings.html");
  EXPECT_EQ(spec.title, "Configurações \u2014 Orvalis");
  EXPECT_EQ(std::pair(spec.width, spec.height), std::pair(560, 660));
  EXPECT_FALSE(spec.resizable);
  EXPECT_TRUE(spec.centered);
  EXPECT_TRUE(spec.init_script.empty());  // no page script of the service
  // With the creation entries gone, the comparison below proves that the second request creates no
  // window.
  f.desktop.log.clear();
  f.menu("settings");
  EXPECT_EQ(f.desktop.log.entries(), (std::vector<std::string>{"settings.show", "settings.focus"}));
  // Neither time touched the main window.
  EXPECT_EQ(f.main->current_url(), kOrigin + "/grade");
}

TEST(SettingsWindow, AFailedCreationShowsNothingAndItsLinksStayOut) {
  Fixture f;
  f.desktop.log.failing = {"create_window"};
  f.menu("settings");
  // The attempt is logged even though it fails; what matters is that no show or focus follows it.
  EXPECT_EQ(f.desktop.log.entries(), std::vector<std::string>{"create_window(settings)"});

  f.desktop.log.failing.clear();
  f.desktop.log.clear();
  using enum NavigationVerdict;
  const std::string own(config::kPrivateOrigin);
  // The settings window may load only the client's own pages. The service's address is refused
  // too, and without being handed to the default handler.
  const std::pair<std::string, NavigationVerdict> cases[] = {
      {own + "/settings.html", kAllow}, {own + "/index.html", kAllow},
      {kOrigin + "/grade", kRefuse},    {"https://outro.example/ajuda", kRefuse},
      {"file:///etc/passwd", kRefuse},  {"javascript:alert(1)", kRefuse},
  };
  for (const auto& [url, verdict] : cases) {
    EXPECT_EQ(settings_navigation_hook(f.desktop, url), verdict) << url;
  }
  // Only the outside https link went to the default handler.
  EXPECT_EQ(f.desktop.log.entries(),
            std::vector<std::string>{"open_url(https://outro.example/ajuda)"});
}

// The blank line counts as one of the five. The version is taken from the configuration, so a new
// version needs no change here.
TEST(About, FiveLinesWithTheConfiguredVersion) {
  EXPECT_EQ(about_text(), "Orvalis\nVersão " + std::string(config::kVersion) +
                              "\n\nCliente desktop do sistema de monitoramento.\n"
                              "Autenticação e dados permanecem no servidor.");
  Fixture f;
  show_about(f.desktop);
  // ASSERT stops the test when there is no message, before messages[0] is read.
  ASSERT_EQ(f.desktop.messages.size(), 1u);
  EXPECT_EQ(f.desktop.messages[0].title, "Sobre o Orvalis");
  EXPECT_EQ(f.desktop.messages[0].text, about_text());
  EXPECT_EQ(f.desktop.messages[0].kind, MessageKind::kInformation);
  EXPECT_TRUE(f.desktop.log.entries() == std::vector<std::string>{"show_message(Sobre o Orvalis)"});
}

}  // namespace
}  // namespace orvalis
