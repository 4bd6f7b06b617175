/*
 * Installs the tray over a fake desktop and a settings store, then follows clicks from a menu
 * identifier to the stored record, the tray's marks and the desktop calls. Fixture stores a
 * record, installs the listener and the tray and clears the log, so what the log holds later was
 * caused by the test. Switch clicks take effect at once, while tests that compare whole menu
 * actions first call run_ui for work that may be queued. Tests of the menu's content call
 * tray_menu directly, without a desktop.
 */
#include "lib/app/tray.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "lib/app/actions.hpp"
#include "lib/app/apply_settings.hpp"
#include "lib/core/config.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

using testing::ClientFixture;

// A std::string, so that it can be joined to literals with +.
const std::string kOrigin(config::kServiceOrigin);

// The client after set-up's steps 8 and 9: a main window, the application
// menu's listener and the tray, built from what is stored now.
struct Fixture : ClientFixture {
  // Made before the constructor's body runs, so the main window exists when the tray is installed.
  std::shared_ptr<testing::FakeWindow> main = desktop.add_window("main");

  explicit Fixture(const Settings& stored = {}) {
    // Saved first, because the tray below is built from what load_settings reads back.
    save_settings(store, stored);
    desktop.add_menu_listener([this](std::string_view id) { handle_menu_event(services, id); });
    // EXPECT and not ASSERT: a constructor cannot hold the return that ASSERT makes on failure.
    EXPECT_TRUE(install_tray(services, load_settings(store), default_tray_icon()));
    desktop.log.clear();
  }
  // A click in the tray menu, delivered as the platform delivers it.
  void click(std::string_view id) { desktop.menu_event(id, /*from_tray=*/true); }
  bool mute_mark() { return desktop.tray->fake_item("tray_mute")->checked(); }
  bool autostart_mark() { return desktop.tray->fake_item("tray_auto")->checked(); }
};

// Turns a menu into one string per row, so a failed comparison shows the whole menu. The
// accelerator follows the label with no separator; an expected row that ends at its label thus
// also proves that the entry has none.
std::vector<std::string> rows(const std::vector<MenuItem>& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) {
    switch (item.kind) {
      case MenuItem::Kind::kSeparator:
        out.push_back("---");
        break;
      case MenuItem::Kind::kCommand:
        out.push_back(item.id + "|" + item.label + item.accelerator);
        break;
      case MenuItem::Kind::kCheck:
        out.push_back(item.id + "|" + item.label + item.accelerator + "|" +
                      (item.checked ? "[x]" : "[ ]"));
        break;
    }
  }
  return out;
}

// Start with the system is named after the system it starts with.
#ifdef _WIN32
constexpr const char* kAutostartRow = "tray_auto|Iniciar com o Windows|";
#else
// Ends with the separator, ready for the mark to be appended.
constexpr const char* kAutostartRow = "tray_auto|Iniciar com o sistema|";
#endif

TEST(TrayMenu, EightEntriesWithBothMarksFromTheRecord) {
  struct Case {
    bool som_alarme, iniciar_com_windows;
    const char *mute, *autostart;
  };
  // The mute mark is the opposite of som_alarme, while the autostart mark equals
  // iniciar_com_windows. With false and true, for example, both rows are checked. All four
  // combinations are tried, so a mark tied to the wrong field is found.
  const Case cases[] = {
      {true, false, "[ ]", "[ ]"},
      {false, false, "[x]", "[ ]"},
      {true, true, "[ ]", "[x]"},
      {false, true, "[x]", "[x]"},
  };
  for (const auto& [som_alarme, iniciar, mute, autostart] : cases) {
    Settings settings;
    settings.som_alarme = som_alarme;
    settings.iniciar_com_windows = iniciar;
    EXPECT_EQ(rows(tray_menu(settings)),
              (std::vector<std::string>{
                  "tray_abrir|Abrir Orvalis", "tray_mosaico|Abrir mosaico", "tray_full|Tela cheia",
                  "---", std::string("tray_mute|Silenciar alarmes|") + mute,
                  std::string(kAutostartRow) + autostart, "---", "tray_sair|Sair completamente"}))
        << som_alarme << iniciar;
  }
}

TEST(InstallTray, MakesTheIconAndKeepsItsSwitchesForTheApplyOperation) {
  Settings stored;
  stored.som_alarme = false;
  Fixture f(stored);
  const auto& spec = f.desktop.tray->spec();
  EXPECT_EQ(spec.id, "orvalis");
  EXPECT_EQ(spec.tooltip, "Orvalis");
  ASSERT_EQ(std::pair(spec.icon.width, spec.icon.height), std::pair(16, 16));
  ASSERT_EQ(spec.icon.rgba.size(), 16u * 16u * 4u);
  // Four bytes make a pixel, so 16 by 16 needs 1024 bytes; i / 4 in the message is the pixel's
  // index.
  for (std::size_t i = 0; i < spec.icon.rgba.size(); i += 4) {
    ASSERT_EQ((std::array{spec.icon.rgba[i], spec.icon.rgba[i + 1], spec.icon.rgba[i + 2],
                          spec.icon.rgba[i + 3]}),
              config::kIconColour)
        << i / 4;
  }
  // The state must hold the very tray the desktop made: apply_settings is given the state and
  // reaches the marks through it.
  EXPECT_EQ(f.state.tray(), f.desktop.tray);
  EXPECT_TRUE(f.mute_mark());
  EXPECT_FALSE(f.autostart_mark());

  // A record applied elsewhere (the settings page) moves the tray's own marks.
  Settings applied;
  applied.som_alarme = true;
  applied.iniciar_com_windows = true;
  apply_settings(f.desktop, f.store, f.state, applied);
  EXPECT_FALSE(f.mute_mark());
  EXPECT_TRUE(f.autostart_mark());
}

TEST(InstallTray, FailsWithoutAnIconOrATray) {
  // No image at all, a size without pixels, and three bytes per pixel, which is 768 where 1024 are
  // needed.
  for (const IconImage& icon : {IconImage{}, IconImage{16, 16, {}},
                                IconImage{16, 16, std::vector<std::uint8_t>(16 * 16 * 3)}}) {
    // The plain fixture, since Fixture would already have installed a good tray.
    testing::ClientFixture f;
    const auto result = install_tray(f.services, Settings{}, icon);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "ícone padrão ausente");
    // The icon is checked before the desktop is asked for anything, so a refusal leaves no call
    // behind.
    EXPECT_TRUE(f.desktop.log.entries().empty());
    EXPECT_FALSE(f.state.tray());
  }
  testing::ClientFixture f;
  // The icon is good here and the desktop refuses; the state must not keep a tray that was never
  // made.
  f.desktop.log.failing = {"create_tray"};
  EXPECT_FALSE(install_tray(f.services, Settings{}, default_tray_icon()));
  EXPECT_FALSE(f.state.tray());
}

TEST(TrayMenuEvents, EachTrayIdentifierRunsItsActionOnce) {
  // The expected calls are complete and in order. A switch applies the whole record, not just its
  // own field: from the defaults, a mute click also sets the autostart mark, the zoom and the
  // autostart entry. Full screen is asked for first, as the new value is the opposite of the
  // current one.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"tray_abrir", {"main.show", "main.unminimize", "main.focus"}},
      {"tray_mosaico",
       {"main.navigate(" + kOrigin + "/mosaico)", "main.show", "main.unminimize", "main.focus"}},
      {"tray_full", {"main.is_fullscreen", "main.set_fullscreen(true)"}},
      {"tray_mute",
       {"tray_mute.set_checked(true)", "tray_auto.set_checked(false)", "main.set_zoom(1)",
        "main.set_muted(true)", "autostart.disable"}},
      {"tray_auto",
       {"tray_mute.set_checked(false)", "tray_auto.set_checked(true)", "main.set_zoom(1)",
        "main.set_muted(false)", "autostart.enable"}},
      {"tray_sair", {"request_exit"}},
  };
  for (const auto& [id, expected] : cases) {
    Fixture f;
    f.click(id);  // the application menu's listener hears it too, and must ignore it
    f.desktop.run_ui();
    EXPECT_EQ(f.desktop.log.entries(), expected) << id;
  }
}

TEST(TrayMenuEvents, ApplicationIdentifiersAndStrangersDoNothing) {
  Fixture f;
  for (const char* id : {"quit", "mosaico", "fullscreen", "reload", "settings", "zoom_in",
                         "TRAY_SAIR", "tray_sair ", "tray_", ""}) {
    // Calls the tray's own handler directly, because the application menu's listener would act on
    // names such as quit. The last four show that identifiers match exactly: case, a trailing
    // space, a bare prefix and an empty string all fail.
    f.desktop.tray->spec().on_menu(id);
  }
  f.desktop.run_ui();
  EXPECT_TRUE(f.desktop.log.entries().empty());
  EXPECT_EQ(load_settings(f.store), Settings{});
}

TEST(TraySwitches, FlipTheStoredValueAndTheMarkFollows) {
  // Values other than the defaults, so a switch that wrote a fresh record instead of changing the
  // stored one would be noticed at the end.
  Settings stored;
  stored.zoom = 1.25;
  stored.pagina_inicial = "/alarmes";
  Fixture f(stored);

  f.click("tray_mute");
  EXPECT_FALSE(load_settings(f.store).som_alarme);
  EXPECT_TRUE(f.mute_mark());
  f.click("tray_mute");
  EXPECT_TRUE(load_settings(f.store).som_alarme);
  EXPECT_FALSE(f.mute_mark());

  f.click("tray_auto");
  EXPECT_TRUE(load_settings(f.store).iniciar_com_windows);
  EXPECT_TRUE(f.desktop.fake_autostart().registered());
  EXPECT_TRUE(f.autostart_mark());
  f.click("tray_auto");
  EXPECT_FALSE(load_settings(f.store).iniciar_com_windows);
  EXPECT_FALSE(f.desktop.fake_autostart().registered());
  EXPECT_FALSE(f.autostart_mark());

  // Every other field of the stored record stays as it was.
  EXPECT_EQ(load_settings(f.store), stored);
}

TEST(TraySwitches, TheToggleIsRelativeToTheStoreNotToTheMark) {
  Fixture f;
  // The mark says muted while the store says sound on (a mark that could not
  // be set, say): the click mutes, as the store says it must.
  f.desktop.tray->fake_item("tray_mute")->set_checked(true);
  // A toggle based on the mark would turn the sound on here, and the stored value would not
  // change.
  f.click("tray_mute");
  EXPECT_FALSE(load_settings(f.store).som_alarme);
  EXPECT_TRUE(f.mute_mark());

  // A change stored behind the tray's back (the settings page) is the base of
  // the next click.
  Settings saved = load_settings(f.store);
  // Starts from the loaded record, so the mute stored by the click above is kept.
  saved.iniciar_com_windows = true;
  save_settings(f.store, saved);
  // The save did not touch the mark, which is still clear. Flipping the mark would store true
  // again; flipping the store gives false.
  f.click("tray_auto");
  EXPECT_FALSE(load_settings(f.store).iniciar_com_windows);
  EXPECT_FALSE(f.autostart_mark());

  // A mark that cannot be set changes nothing else.
  f.desktop.log.failing = {"tray_mute.set_checked"};
  // The sound was off since the first click, so this one must store it as on even though the call
  // for the mark fails.
  f.click("tray_mute");
  EXPECT_TRUE(load_settings(f.store).som_alarme);
}

TEST(TrayIcon, OnlyTheReleaseOfALeftClickShowsTheMainWindow) {
  using K = PointerEvent::Kind;
  using B = PointerEvent::Button;
  using S = PointerEvent::State;
  // Kind, button and state must all fit. The other rows miss in at least one of them, such as a
  // left release reported as a double click or as the pointer leaving.
  const std::pair<PointerEvent, bool> cases[] = {
      {{K::kClick, B::kLeft, S::kUp}, true},    {{K::kClick, B::kLeft, S::kDown}, false},
      {{K::kClick, B::kRight, S::kUp}, false},  {{K::kClick, B::kMiddle, S::kUp}, false},
      {{K::kClick, B::kLeft, S::kNone}, false}, {{K::kDoubleClick, B::kLeft, S::kUp}, false},
      {{K::kEnter, B::kNone, S::kNone}, false}, {{K::kMove, B::kNone, S::kNone}, false},
      {{K::kLeave, B::kLeft, S::kUp}, false},   {{K::kClick, B::kNone, S::kUp}, false},
  };
  const std::vector<std::string> shown{"main.show", "main.unminimize", "main.focus"};
  for (const auto& [event, shows] : cases) {
    Fixture f;
    f.desktop.tray_pointer(event);
    EXPECT_EQ(f.desktop.log.entries(), shows ? shown : std::vector<std::string>{})
        << static_cast<int>(event.kind) << static_cast<int>(event.button)
        << static_cast<int>(event.state);
  }
  // No main window: nothing.
  Fixture f;
  // Removed after the tray was installed, so the handler has to look the window up at the click
  // and cope with finding none.
  f.desktop.remove_window("main");
  f.desktop.tray_pointer({K::kClick, B::kLeft, S::kUp});
  EXPECT_TRUE(f.desktop.log.entries().empty());
}

}  // namespace
}  // namespace orvalis
