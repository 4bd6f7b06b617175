/*
 * Checks that applying a settings record reaches every target: the file, the state, the two tray
 * check marks, the window's zoom and sound, and the autostart entry. The fake desktop, its window
 * and its check items write to one shared log, which makes the order of the calls visible. The
 * record is normalised before it is stored, and a target that fails or is missing must not hold
 * back the others. The last test takes write access away in a child process, to show that a failed
 * save doesn't stop the rest.
 */
#include "lib/app/apply_settings.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/fake_desktop.hpp"
#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::FakeCheckItem;
using testing::FakeDesktop;

using testing::TempFolder;

// Only the read-only folder test calls this, and on Windows that test is skipped, hence
// maybe_unused. Binary mode keeps line ends as they are in the file.
[[maybe_unused]] std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The order of the members matters: the store takes its path from temp, and the check items log
// into desktop, so both must be built first and destroyed last.
struct Fixture {
  TempFolder temp;
  FakeDesktop desktop;
  // Nothing here creates the "app" folder, so the first save has to do it.
  SettingsStore store{temp.path() / "app" / "settings.json"};
  AppState state;
  std::shared_ptr<testing::FakeWindow> main = desktop.add_window("main");
  std::shared_ptr<FakeCheckItem> mute =
      std::make_shared<FakeCheckItem>("tray_mute", desktop.log, false);
  std::shared_ptr<FakeCheckItem> autostart =
      std::make_shared<FakeCheckItem>("tray_auto", desktop.log, false);

  Fixture() {
    state.set_mute_item(mute);
    state.set_autostart_item(autostart);
  }
  // Passes no time of day. That is harmless because the records in these tests have no quiet
  // hours, so only som_alarme decides the mute.
  void apply(const Settings& settings) { apply_settings(desktop, store, state, settings); }
};

TEST(ApplySettings, WritesEveryTargetInOrder) {
  Fixture f;
  Settings s;
  s.iniciar_com_windows = true;
  s.som_alarme = false;
  s.minimizar_bandeja = false;
  s.zoom = 1.25;
  f.apply(s);
  // The "tray_mute" mark is the inverse of som_alarme: sound off means the item is checked and the
  // window muted.
  EXPECT_EQ(f.desktop.log.entries(),
            (std::vector<std::string>{"tray_mute.set_checked(true)", "tray_auto.set_checked(true)",
                                      "main.set_zoom(1.25)", "main.set_muted(true)",
                                      "autostart.enable"}));
  EXPECT_EQ(load_settings(f.store), s);
  EXPECT_FALSE(f.state.hide_to_tray());
  EXPECT_EQ(f.state.zoom(), 1.25);
  EXPECT_TRUE(fs::exists(f.temp.path() / "app" / "settings.json"));

  // The same record again rewrites everything; turning autostart off removes it.
  f.desktop.log.clear();
  s.iniciar_com_windows = false;
  s.som_alarme = true;
  f.apply(s);
  EXPECT_EQ(f.desktop.log.entries(),
            (std::vector<std::string>{"tray_mute.set_checked(false)",
                                      "tray_auto.set_checked(false)", "main.set_zoom(1.25)",
                                      "main.set_muted(false)", "autostart.disable"}));
  EXPECT_FALSE(f.desktop.fake_autostart().registered());
}

// The zoom is clamped to 0.5 to 2.0, so 9 becomes 2.0 and -3 becomes 0.5. The file, the state and
// the window must all get the clamped value, not the one given.
TEST(ApplySettings, NormalisesZoomAndStartPageBeforeStoring) {
  const std::pair<double, double> zooms[] = {{9, 2.0}, {0.1, 0.5}, {1.25, 1.25}, {-3, 0.5}};
  for (const auto& [given, stored] : zooms) {
    Fixture f;
    Settings s;
    s.zoom = given;
    f.apply(s);
    EXPECT_EQ(load_settings(f.store).zoom, stored) << given;
    EXPECT_EQ(f.state.zoom(), stored) << given;
    EXPECT_EQ(f.main->zoom(), stored) << given;
  }
  const std::pair<std::string, std::string> pages[] = {{"/alarmes", "/alarmes"},
                                                       {"", "/grade"},
                                                       {"alarmes", "/grade"},
                                                       {"/a b", "/grade"},
                                                       {"/" + std::string(128, 'x'), "/grade"}};
  for (const auto& [given, stored] : pages) {
    Fixture f;
    Settings s;
    s.pagina_inicial = given;
    f.apply(s);
    EXPECT_EQ(load_settings(f.store).pagina_inicial, stored) << given;
  }
}

// Three things go wrong at once: no main window, no mute item, and two calls that fail. The
// failing calls still appear in the log, and the zoom still reaches the state and the store.
TEST(ApplySettings, FailuresAndMissingTargetsNeverStopTheRest) {
  Fixture f;
  f.desktop.remove_window("main");
  f.state.set_mute_item(nullptr);
  f.desktop.log.failing = {"tray_auto.set_checked"};
  Settings s;  // autostart off while nothing is registered: disable fails
  s.zoom = 0.8;
  f.apply(s);
  EXPECT_EQ(f.desktop.log.entries(),
            (std::vector<std::string>{"tray_auto.set_checked(false)", "autostart.disable"}));
  EXPECT_EQ(f.state.zoom(), 0.8);
  EXPECT_EQ(load_settings(f.store), s);
}

TEST(ApplySettings, AMenuZoomChangeIsOverwrittenByTheAppliedRecord) {
  Fixture f;
  f.state.set_zoom(1.0);
  // Moves the state to 1.1 first, so the 0.9 below can come only from the applied record.
  f.state.update_zoom([](double z) { return z + 0.1; });
  Settings s;
  s.zoom = 0.9;
  f.apply(s);
  EXPECT_EQ(f.state.zoom(), 0.9);
}

#ifdef _WIN32
TEST(ApplySettings, ReadOnlyFolderStillAppliesZoomMarksAndAutostart) {
  GTEST_SKIP() << "needs a folder its process cannot write to: on Windows only an ACL makes one, "
                  "and Wine enforces none";
}
#else
TEST(ApplySettings, ReadOnlyFolderStillAppliesZoomMarksAndAutostart) {
  TempFolder temp;
  const auto folder = temp.path() / "app";
  fs::create_directories(folder);
  { std::ofstream(folder / "settings.json") << R"({"config": {"zoom": 0.9}})"; }
  // The child gives up root for user 65534 and must own the folder for the owner permissions below
  // to apply to it. Changing the owner normally needs root, so without it the test stops here.
  ASSERT_EQ(::chown(temp.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  // Done after the file is written, since from here the owner can read and enter the folder but
  // cannot create, rename or replace anything in it.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  // Root ignores permission bits, and dropping root can't be undone, so the check runs in a child
  // and the test process keeps its rights.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group has to go first: after setuid the process no longer has the right to change it.
    // Code 90 sets a failed drop apart from the checks below.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    FakeDesktop desktop;
    auto main = desktop.add_window("main");
    auto mute = std::make_shared<FakeCheckItem>("tray_mute", desktop.log, false);
    SettingsStore store(folder / "settings.json");
    AppState state;
    state.set_mute_item(mute);
    Settings s;
    s.zoom = 1.25;
    s.som_alarme = false;
    s.iniciar_com_windows = true;
    apply_settings(desktop, store, state, s);
    // A failed expectation in the child would not count in the parent, so each check has its own
    // exit code. _exit also skips the destructors, which leaves the temporary folder for the
    // parent to deal with.
    if (main->zoom() != 1.25 || state.zoom() != 1.25) ::_exit(1);
    if (!mute->checked() || !desktop.fake_autostart().registered()) ::_exit(2);
    // The store must answer with the new record although it could not be saved, while the file,
    // checked next, keeps its old text.
    if (load_settings(store) != s) ::_exit(3);
    if (read_text(folder / "settings.json") != R"({"config": {"zoom": 0.9}})") ::_exit(4);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code to compare, so a normal exit is required first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace orvalis
