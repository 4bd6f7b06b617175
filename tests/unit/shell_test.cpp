/*
 * Tests the desktop shell at two levels. Setup, showing the window and navigation run against a
 * fake desktop whose call log is compared entry by entry. Window state, download names and the
 * single-instance handover run on plain values or on real files and sockets in a temporary folder.
 * The handover tests play both processes in one thread, so they depend on the order of acquire,
 * hand over and accept.
 */
#include "lib/shell.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "lib/config.hpp"
#include "lib/downloads.hpp"
#include "lib/settings.hpp"
#include "lib/window_state.hpp"
#include "linux/single_instance.hpp"
#include "support/fake_desktop.hpp"
#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;

using testing::TempFolder;

// Member order matters: members are initialised from top to bottom, so temp must exist before
// store takes its path, and the three parts host is built from must come before it. Destruction
// runs the other way, so the folder outlives the store.
struct Fixture {
  TempFolder temp;
  FakeDesktop desktop;
  SettingsStore store{temp.path() / "settings.json"};
  AppState state;
  Host host{desktop, store, state};

  Result setup(std::vector<std::string> args = {}) { return run_setup(host, args); }
};

const std::string kLoader(config::kLoaderUrl);
const std::string kOrigin(config::kServiceOrigin);

// Arguments are compared whole and with case, so a trailing space or a value after = leaves the
// window visible.
TEST(CommandLine, OnlyTheExactFlagHidesTheWindow) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{}, false},
      {{"--minimized"}, true},
      {{"a", "b", "--minimized"}, true},
      {{"--minimized", "--minimized"}, true},
      {{"--Minimized"}, false},
      {{"--MINIMIZED"}, false},
      {{"--minimized=1"}, false},
      {{"-minimized"}, false},
      {{"--minimized "}, false},
      {{"minimized"}, false},
  };
  for (const auto& [args, expected] : cases) {
    EXPECT_EQ(has_minimized_flag(args), expected) << ::testing::PrintToString(args);
  }
}

TEST(Setup, RunsItsStepsInOrder) {
  Fixture f;
  {
    // The store is filled before setup reads it; each value is the opposite of its default or
    // differs from it, so its effect can be seen below.
    Settings stored;
    stored.zoom = 1.25;
    stored.minimizar_bandeja = false;
    stored.iniciar_com_windows = true;
    save_settings(f.store, stored);
  }
  ASSERT_TRUE(f.setup({"--minimized"}));
  // Hiding comes last, after the address, zoom, notifications and autostart are settled.
  EXPECT_EQ(f.desktop.log.entries(),
            (std::vector<std::string>{"create_window(main)", "main.url", "main.set_zoom(1.25)",
                                      "main.grant_notifications(" + kOrigin + ")",
                                      "autostart.enable", "main.hide"}));
  EXPECT_FALSE(f.state.hide_to_tray());
  EXPECT_EQ(f.state.zoom(), 1.25);
  ASSERT_TRUE(f.state.local_base_url());
  EXPECT_EQ(f.state.local_base_url()->href(), kLoader);
}

TEST(Setup, MainWindowFollowsItsSpecification) {
  Fixture f;
  ASSERT_TRUE(f.setup());
  const auto& spec = f.desktop.specs.at("main");
  EXPECT_EQ(spec.url, kLoader);
  EXPECT_EQ(spec.title, "Orvalis");
  EXPECT_EQ(std::pair(spec.width, spec.height), std::pair(1366, 768));
  EXPECT_EQ(std::pair(spec.min_width, spec.min_height), std::pair(1024, 650));
  EXPECT_TRUE(spec.resizable);
  // No separate show call follows create_window in the log, so the spec itself has to ask for a
  // visible window.
  EXPECT_TRUE(spec.visible);
  EXPECT_NE(spec.init_script.find("__ORVALIS_DESKTOP__"), std::string::npos);
  EXPECT_NE(spec.init_script.find("\"" + std::string(config::kServiceHost) + "\""),
            std::string::npos);
  ASSERT_TRUE(spec.navigation_hook);
  // A fresh profile: defaults, autostart removed, window left on screen.
  EXPECT_EQ(f.desktop.log.entries().back(), "autostart.disable");
  // Hiding to the tray is on by default, unlike autostart, which setup removes here.
  EXPECT_TRUE(f.state.hide_to_tray());
  EXPECT_EQ(f.state.zoom(), 1.0);
}

TEST(Setup, FailureOfTheWindowFailsSetupOtherFailuresAreIgnored) {
  {
    Fixture f;
    f.desktop.log.failing = {"create_window"};
    EXPECT_FALSE(f.setup());
    // Only the failed call is logged: without a window, setup stops at once.
    EXPECT_EQ(f.desktop.log.entries(), std::vector<std::string>{"create_window(main)"});
  }
  {
    Fixture f;
    f.desktop.log.failing = {"main.url", "main.set_zoom", "main.grant_notifications",
                             "autostart.enable", "main.hide"};
    EXPECT_TRUE(f.setup({"--minimized"}));
    EXPECT_FALSE(f.state.local_base_url());
    // Six entries: the window, its address, zoom, notifications, autostart and hide. Each was
    // tried although the ones before it had failed.
    EXPECT_EQ(f.desktop.log.entries().size(), 6u);
  }
}

TEST(ShowMainWindow, TriesEveryStepEvenWhenOneFails) {
  FakeDesktop desktop;
  show_main_window(desktop);  // no window: nothing at all
  EXPECT_TRUE(desktop.log.entries().empty());

  desktop.add_window("main");
  // A failed step is still logged and does not keep the next from running, so the expected log is
  // the same in each round.
  for (const char* failing : {"", "main.show", "main.unminimize", "main.focus"}) {
    desktop.log.clear();
    desktop.log.failing = {failing};
    show_main_window(desktop);
    EXPECT_EQ(desktop.log.entries(),
              (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}))
        << failing;
  }
}

TEST(NavigationHook, ActsOnEachClass) {
  FakeDesktop desktop;
  desktop.add_window("main");
  using enum NavigationVerdict;
  // Allowing a page of the service also shows, unminimises and focuses the main window.
  EXPECT_EQ(main_navigation_hook(desktop, kOrigin + "/grade"), kAllow);
  EXPECT_EQ(desktop.log.entries(),
            (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));

  desktop.log.clear();
  // Refused inside the application but passed on to the system, with the host in lower case and a
  // slash added.
  EXPECT_EQ(main_navigation_hook(desktop, "https://Outro.Example"), kRefuse);
  EXPECT_EQ(desktop.log.entries(), std::vector<std::string>{"open_url(https://outro.example/)"});

  desktop.log.clear();
  desktop.log.failing = {"open_url"};  // a handler that fails changes nothing
  EXPECT_EQ(main_navigation_hook(desktop, "mailto:a@b.c"), kRefuse);

  desktop.log.clear();
  // These are refused and also not passed on, so the log stays empty for all four.
  EXPECT_EQ(main_navigation_hook(desktop, "http://outro.example/"), kRefuse);
  EXPECT_EQ(main_navigation_hook(desktop, "file:///etc/passwd"), kRefuse);
  EXPECT_EQ(main_navigation_hook(desktop, "blob:https://outro.example/0f2c"), kRefuse);
  EXPECT_EQ(main_navigation_hook(desktop, "blob:null/0f2c"), kRefuse);
  EXPECT_TRUE(desktop.log.entries().empty());

  // A blob of the service's own making is a download, not a navigation.
  EXPECT_EQ(main_navigation_hook(desktop, "blob:" + kOrigin + "/0f2c-11"), kDownload);
  // The extra port makes the origin differ from the service's, so this blob is refused where the
  // one above is a download.
  EXPECT_EQ(main_navigation_hook(desktop, "blob:" + kOrigin + ":8443/0f2c"), kRefuse);
  EXPECT_TRUE(desktop.log.entries().empty());
}

TEST(WindowState, FileHoldsTenFieldsPerLabelInOrder) {
  WindowStates states;
  // Filled by position: width, height, x, y, prev_x, prev_y, maximized, visible, decorated,
  // fullscreen. Reordering the struct would shift the values silently, so the numbers are all
  // distinct and neighbouring flags differ, which makes a swap show in the text.
  states["main"] = {1366, 768, -5, 20, 10, 30, true, false, true, false};
  EXPECT_EQ(encode_window_states(states),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1366,\n"
            "    \"height\": 768,\n"
            "    \"x\": -5,\n"
            "    \"y\": 20,\n"
            "    \"prev_x\": 10,\n"
            "    \"prev_y\": 30,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(decode_window_states(encode_window_states(states)), states);
}

// An entry is taken whole or not at all: a missing field, a negative width or a number given as a
// string drops it, and no half-filled geometry comes out.
TEST(WindowState, DamagedFilesAndEntriesGiveBuiltInSizes) {
  const char* damaged[] = {
      "",
      "{",
      "[]",
      "null",
      R"({"main": {"width": 10}})",
      R"({"main": {"width": -1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": "1", "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
  };
  for (const char* text : damaged) EXPECT_TRUE(decode_window_states(text).empty()) << text;
  EXPECT_TRUE(WindowGeometry{}.is_default_only());
  // One field away from its default is enough for the geometry to count as more than defaults.
  EXPECT_FALSE((WindowGeometry{.width = 1}).is_default_only());
}

TEST(WindowState, PositionsOffEveryMonitorComeBack) {
  // Given as x, y, width, height: the second monitor adjoins the first and covers x from 1600 to
  // 2880 and y from 0 to 1024.
  const std::vector<Rect> monitors{{0, 0, 1600, 1000}, {1600, 0, 1280, 1024}};
  // Right edge 1466 and bottom edge 818 lie within the first monitor, so nothing moves.
  const WindowGeometry on_screen{.width = 1366, .height = 768, .x = 100, .y = 50};
  EXPECT_EQ(bring_onto_monitors(on_screen, monitors), on_screen);
  const WindowGeometry on_second{.width = 800, .height = 600, .x = 1700, .y = 100};
  EXPECT_EQ(bring_onto_monitors(on_second, monitors), on_second);

  // In the first case the window goes to the second monitor: 1366 is wider than 1280, so x becomes
  // its left edge, 1600, and y becomes 1024 - 768 = 256. In the second, only x moves and y stays
  // 40. In the third, the lower 68 rows would still be on screen, yet y is brought to 0. The last
  // is larger than either monitor and goes to the first one's top left corner.
  const std::pair<WindowGeometry, std::pair<int, int>> cases[] = {
      {{.width = 1366, .height = 768, .x = 9000, .y = 9000}, {1600, 256}},
      {{.width = 1366, .height = 768, .x = -5000, .y = 40}, {0, 40}},
      {{.width = 1366, .height = 768, .x = 100, .y = -700}, {100, 0}},
      {{.width = 3000, .height = 2000, .x = -4000, .y = -4000}, {0, 0}},
  };
  for (const auto& [saved, place] : cases) {
    const auto fixed = bring_onto_monitors(saved, monitors);
    EXPECT_EQ(std::pair(fixed.x, fixed.y), place) << saved.x << "," << saved.y;
    // Only the position is corrected; even the 3000 by 2000 window keeps its size.
    EXPECT_EQ(std::pair(fixed.width, fixed.height), std::pair(saved.width, saved.height));
  }
}

TEST(Downloads, FreeNamesStayInTheFolder) {
  TempFolder temp;
  EXPECT_EQ(free_download_path(temp.path(), "relatorio.pdf"), temp.path() / "relatorio.pdf");
  // The plain name and "(1)" are now both taken, so the next free number is 2. It goes before the
  // extension.
  std::ofstream(temp.path() / "relatorio.pdf") << "1";
  std::ofstream(temp.path() / "relatorio (1).pdf") << "2";
  EXPECT_EQ(free_download_path(temp.path(), "relatorio.pdf"), temp.path() / "relatorio (2).pdf");
  // Only the last component of a suggested name is used, so it cannot lead out of the folder. A
  // backslash separates too, although Linux allows it within a file name.
  EXPECT_EQ(free_download_path(temp.path(), "../../etc/passwd"), temp.path() / "passwd");
  EXPECT_EQ(free_download_path(temp.path(), "..\\x\\clip.mp4"), temp.path() / "clip.mp4");
  // Names that leave no usable component fall back to "download".
  EXPECT_EQ(free_download_path(temp.path(), ""), temp.path() / "download");
  EXPECT_EQ(free_download_path(temp.path(), ".."), temp.path() / "download");
  // Without an extension the number goes at the end.
  std::ofstream(temp.path() / "LEIAME") << "x";
  EXPECT_EQ(free_download_path(temp.path(), "LEIAME"), temp.path() / "LEIAME (1)");
}

TEST(SingleInstance, OneRunsLaterLaunchesHandOver) {
  TempFolder temp;
  {
    // The inner block bounds the life of the first instance: leaving it gives up the primary role,
    // which the third acquire then takes.
    auto first = linux_desktop::SingleInstance::acquire(temp.path(), "app.test");
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->primary());
    auto second = linux_desktop::SingleInstance::acquire(temp.path(), "app.test");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->primary());
    // Succeeds before anything has been accepted: the connection and its message wait in the
    // listening socket's queue, so one thread can play both sides.
    ASSERT_TRUE(second->hand_over({"/home/op", {"--minimized", "x"}}));

    const int connection = ::accept(first->listen_fd(), nullptr, nullptr);
    ASSERT_GE(connection, 0);
    std::string received;
    char buffer[256];
    // Reads in pieces until the sender has closed its end and read returns 0. A connection left
    // open would block the loop.
    for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;)
      received.append(buffer, n);
    ::close(connection);
    const auto activation = linux_desktop::decode_activation(received);
    ASSERT_TRUE(activation);
    EXPECT_EQ(activation->cwd, "/home/op");
    EXPECT_EQ(activation->args, (std::vector<std::string>{"--minimized", "x"}));
  }
  // When the running instance goes, the next launch runs.
  auto third = linux_desktop::SingleInstance::acquire(temp.path(), "app.test");
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->primary());
}

TEST(SingleInstance, AnUnreachableInstanceIsGivenUpOn) {
  TempFolder temp;
  auto first = linux_desktop::SingleInstance::acquire(temp.path(), "app.test");
  ASSERT_TRUE(first && first->primary());
  // Removes only the socket's path. The first instance stays primary, as the next acquire shows,
  // but new connections can no longer find it.
  fs::remove(temp.path() / "app.test.sock");  // listening nowhere now
  auto second = linux_desktop::SingleInstance::acquire(temp.path(), "app.test");
  ASSERT_TRUE(second && !second->primary());
  // The time limit matters here: the handover must report failure after a bounded wait and not go
  // on trying an instance that cannot answer.
  EXPECT_FALSE(second->hand_over({"/", {}}, std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace orvalis
