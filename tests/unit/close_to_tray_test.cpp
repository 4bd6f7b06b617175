/*
 * Drives closing to the tray against a fake desktop: request_close reaches the window listener,
 * which hands the request to handle_close_requested, and the tests compare the logged calls and
 * the cancelled result. Client wires up one run, while Profile owns the folder that outlasts it,
 * so two Clients on one Profile stand for a restart. Whether the hint was shown is kept in the
 * store under tray_hint, beside the settings record. The last test goes through run_client instead
 * of Client.
 */
#include "lib/app/close_to_tray.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "lib/app/apply_settings.hpp"
#include "lib/app/main_window.hpp"
#include "lib/app/setup.hpp"
#include "lib/app/startup.hpp"
#include "lib/app/tray.hpp"
#include "lib/core/config.hpp"
#include "support/fake_desktop.hpp"
#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;
using testing::TempFolder;

// Whole lists are compared, so order counts: the window hides before the message shows, and an
// extra logged call fails the test too.
const Entries kHiddenWithHint{"main.hide", "show_message(Orvalis)"};
const Entries kHidden{"main.hide"};

// Binary mode keeps line ends as they are, so a test can compare the file byte for byte. A file
// that cannot be opened reads as an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// a Client opens the file.
void write_text(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

// One run of the client with its close listener: a store on `file` (none:
// the per-user folder is unknown), a main window, a settings window, and a
// tray that a panel shows unless told otherwise.
struct Client {
  // Members are initialised in the order they are declared, so the four that services is built
  // from must stay above it.
  testing::FakeDesktop desktop;
  SettingsStore store;
  AppState state;
  WindowStateKeeper windows{std::nullopt};
  Services services{desktop, store, state, windows};

  explicit Client(std::optional<fs::path> file, bool panel = true) : store(std::move(file)) {
    // No settings are applied here, so the flag is raised by hand; with it off, the main window
    // would close for good.
    state.set_hide_to_tray(true);
    desktop.add_window("main");
    desktop.add_window("settings");
    desktop.tray_shown = panel;
    EXPECT_TRUE(install_tray(services, Settings{}, default_tray_icon()));
    // The listener captures this, so a Client must stay where it was built: a copy or a moved one
    // would still call into the first object.
    desktop.set_window_listener({
        .close_requested =
            [this](WebWindow& window, CloseRequest& request) {
              handle_close_requested(services, window, request);
            },
        .changed = {},
        .destroyed = {},
    });
  }
  // The user closes `label`: what the desktop was asked to do, and whether
  // the close was cancelled.
  std::pair<Entries, bool> close(const std::string& label = "main") {
    // Drops what set-up and earlier closes logged, so the entries belong to this close alone. The
    // messages are not cleared, which lets tests count hints over a whole run.
    desktop.log.clear();
    const bool cancelled = desktop.request_close(label);
    return {desktop.log.entries(), cancelled};
  }
};

// Declare it before the Client that uses it, so that the folder outlives the store. The file does
// not exist until something writes it, and stored() throws if it is missing or is not JSON.
struct Profile {
  TempFolder temp;
  fs::path file() const { return temp.path() / "settings.json"; }
  nlohmann::json stored() const { return nlohmann::json::parse(read_text(file())); }
};

TEST(CloseToTray, TheFirstCloseHidesAndShowsTheHintOnceEvenAfterARestart) {
  Profile profile;
  // The record is there beforehand to show that writing the marker leaves it intact.
  write_text(profile.file(), R"({"config": {"zoom": 1.25}})");
  {
    // The block ends the first run before the second starts, so the restarted client can learn of
    // the hint only from the file.
    Client client(profile.file());
    EXPECT_EQ(client.close(), std::pair(kHiddenWithHint, true));
    ASSERT_EQ(client.desktop.messages.size(), 1u);
    const auto& hint = client.desktop.messages[0];
    EXPECT_EQ(hint.title, "Orvalis");
    EXPECT_EQ(hint.text,
              "O Orvalis continuará funcionando na bandeja. Use o ícone perto do relógio para "
              "reabrir.");
    EXPECT_EQ(hint.kind, MessageKind::kInformation);
    // On disk before the hint shows, beside the record.
    EXPECT_EQ(profile.stored(),
              nlohmann::json::parse(R"({"config": {"zoom": 1.25}, "tray_hint": true})"));
    EXPECT_TRUE(client.desktop.window("main"));  // kept, page and all

    (void)show_main_window(client.desktop, client.state);
    EXPECT_EQ(client.close(), std::pair(kHidden, true));
    EXPECT_EQ(client.desktop.messages.size(), 1u);
  }
  Client restarted(profile.file());
  EXPECT_EQ(restarted.close(), std::pair(kHidden, true));
  EXPECT_TRUE(restarted.desktop.messages.empty());
}

TEST(CloseToTray, AnyStoredMarkerMeansTheHintWasShown) {
  for (const char* marker : {"false", "null", "\"sim\"", "0", "{}"}) {
    SCOPED_TRACE(marker);
    Profile profile;
    const std::string text = std::string(R"({"tray_hint": )") + marker + "}";
    write_text(profile.file(), text);
    Client client(profile.file());
    EXPECT_EQ(client.close(), std::pair(kHidden, true));
    // It is the key's presence that counts, not its value, and the close must not rewrite the
    // file.
    EXPECT_EQ(read_text(profile.file()), text);
  }
}

// With nowhere to keep the marker, the hint is left out altogether rather than repeated at each
// start.
TEST(CloseToTray, WithoutAStoreTheWindowHidesAndNoHintShows) {
  Client client(std::nullopt);
  EXPECT_EQ(client.close(), std::pair(kHidden, true));
  EXPECT_EQ(client.close(), std::pair(kHidden, true));
  EXPECT_TRUE(client.desktop.messages.empty());
}

TEST(CloseToTray, AFailedWriteStillShowsTheHintOncePerRun) {
  Profile profile;
  write_text(profile.temp.path() / "arquivo", "");
  // A regular file stands where the folder should be, so the write cannot succeed.
  const auto unwritable = profile.temp.path() / "arquivo" / "settings.json";  // under a file
  Client client(unwritable);
  EXPECT_EQ(client.close(), std::pair(kHiddenWithHint, true));
  // The store holds the marker in memory although the write failed, and that is what stops a
  // second hint in this run.
  EXPECT_EQ(client.store.get("tray_hint"), nlohmann::json(true));
  EXPECT_EQ(client.close(), std::pair(kHidden, true));
  EXPECT_FALSE(fs::exists(unwritable));
}

TEST(CloseToTray, AWindowThatFailsToHideStillCountsAsClosedToTheTray) {
  Profile profile;
  Client client(profile.file());
  client.desktop.log.failing = {"main.hide"};
  // The failed hide is still logged, and the close is still cancelled, so the window is not lost.
  EXPECT_EQ(client.close(), std::pair(kHiddenWithHint, true));
}

TEST(CloseToTray, OtherWindowsAndTheFlagOffCloseForGood) {
  Profile profile;
  Client client(profile.file());
  EXPECT_EQ(client.close("settings"), std::pair(Entries{}, false));
  EXPECT_FALSE(client.desktop.window("settings"));

  // The flag is read at each close: an apply turns it off for the next one.
  Settings off;
  off.minimizar_bandeja = false;
  apply_settings(client.desktop, client.store, client.state, off);
  EXPECT_EQ(client.close(), std::pair(Entries{}, false));
  EXPECT_FALSE(client.desktop.window("main"));
  EXPECT_TRUE(client.desktop.messages.empty());
  // No hint was shown, so no marker may be stored; otherwise the user would miss it after turning
  // the flag on again.
  EXPECT_FALSE(client.store.get("tray_hint"));
}

// Without a visible icon a hidden window would be out of reach, so it is minimised. The icon's
// state is looked at on each close, not once at the start.
TEST(CloseToTray, WithoutAPanelTheWindowIsMinimisedWithoutAHintUntilOneShowsTheIcon) {
  Profile profile;
  Client client(profile.file(), /*panel=*/false);
  EXPECT_EQ(client.close(), std::pair(Entries{"main.minimize"}, true));
  EXPECT_EQ(client.close(), std::pair(Entries{"main.minimize"}, true));
  EXPECT_TRUE(client.desktop.messages.empty());
  EXPECT_FALSE(fs::exists(profile.file()));  // the hint is still owed

  client.desktop.tray->shown_ = true;  // a panel came up
  EXPECT_EQ(client.close(), std::pair(kHiddenWithHint, true));

  client.desktop.tray->shown_ = false;  // and went away again
  EXPECT_EQ(client.close(), std::pair(Entries{"main.minimize"}, true));
}

// The product's start-up hands every close request to this listener.
TEST(CloseToTray, TheRunningClientListensFromTheStart) {
  TempFolder temp;
  testing::FakeDesktop desktop;
  desktop.folders = {.app = temp.path() / "app", .downloads = temp.path()};
  std::optional<bool> cancelled;
  desktop.while_running = [&] { cancelled = desktop.request_close("main"); };
  EXPECT_EQ(
      run_client(desktop, {}, {.probe = [](const auto&) { return false; }, .end = [](int) {}}), 0);
  // The optional stays empty if while_running was never called, so this also proves that the close
  // was requested.
  EXPECT_EQ(cancelled, true);
  EXPECT_EQ(desktop.messages.size(), 1u);
}

}  // namespace
}  // namespace orvalis
