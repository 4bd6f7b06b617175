/*
 * Runs run_client against a fake desktop and a temporary folder, from taking the instance to the
 * end of the process. Tests set up the fake first (another instance, failing calls, files already
 * there), because run_client returns when the run is over. Whatever needs a live client goes into
 * while_running, which the fake calls during the run. Afterwards the tests read the desktop's log
 * of calls, the files left behind, the returned status and the status given to the end hook.
 */
#include "lib/app/startup.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lib/core/config.hpp"
#include "support/fake_desktop.hpp"
#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::FakeDesktop;
using testing::TempFolder;

// Binary mode keeps the bytes as written, so a stray line ending would show in a comparison. A
// file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Matches a whole entry, arguments included, not a prefix. The local copy gives find and end() the
// same container.
bool logged(const FakeDesktop& desktop, const std::string& entry) {
  const auto entries = desktop.log.entries();
  return std::ranges::find(entries, entry) != entries.end();
}

// The folder is declared before the desktop, so it is there when the constructor names paths in it
// and is destroyed after the desktop.
struct ClientRun {
  TempFolder temp;
  FakeDesktop desktop;
  std::optional<int> ended;  // the status handed to the end of the process
  fs::path app() const { return temp.path() / "app"; }

  // The application folder is named but not created: a test that wants files there at start makes
  // it, and its absence afterwards shows that nothing was written.
  ClientRun() { desktop.folders = {.app = app(), .downloads = temp.path() / "Downloads"}; }
  int run(std::vector<std::string> args = {}) {
    // The probe answers false without touching the network, and the end hook records the status
    // instead of ending the process. An empty ended therefore means the hook was not called, which
    // differs from a status of 0.
    return run_client(
        desktop, args,
        {.probe = [](const auto&) { return false; }, .end = [this](int s) { ended = s; }});
  }
};

TEST(Startup, ALaterLaunchHandsOverAndEndsBeforeAnythingIsSetUp) {
  ClientRun r;
  r.desktop.another_instance_runs = true;
  EXPECT_EQ(r.run({"--minimized", "x"}), 0);
  // Comparing the whole log proves that neither the loop nor a window was started.
  EXPECT_EQ(r.desktop.log.entries(),
            (std::vector<std::string>{
                "acquire_instance(" + std::string(config::kAppIdentifier) + ")", "hand_over"}));
  ASSERT_EQ(r.desktop.handed_over.size(), 1u);
  EXPECT_EQ(r.desktop.handed_over[0].args, (std::vector<std::string>{"--minimized", "x"}));
  EXPECT_EQ(r.desktop.handed_over[0].cwd, fs::current_path().string());
  EXPECT_FALSE(r.ended);
  EXPECT_FALSE(fs::exists(r.app()));
}

TEST(Startup, TheRunningClientSetsUpAndWritesBothFilesAtTheEnd) {
  ClientRun r;
  r.desktop.exit_status = 0;
  // A failed ASSERT in this lambda leaves the lambda alone; run() still goes on to its end.
  r.desktop.while_running = [&] {
    // The channel is in place and checks its callers.
    std::optional<ChannelResponse> answer;
    // The optional tells "not answered" from any answer, and the check right after the call
    // requires the answer to come before channel_call returns.
    r.desktop.channel_call({"POST", std::string(config::kPrivateOrigin), "/get_settings", "{}"},
                           [&](ChannelResponse a) { answer = std::move(a); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body.find("\"pagina_inicial\":\"/grade\""), std::string::npos);
    // The window manager moves the main window; the keeper follows.
    auto main = r.desktop.window("main");
    ASSERT_TRUE(main);
    // The state is set before the event is sent, so whoever handles the event reads the new
    // rectangle; x 40 and width 1366 are looked for in the file below.
    main->state().normal = Rect{40, 30, 1366, 768};
    r.desktop.window_changed("main");
  };
  EXPECT_EQ(r.run(), 0);
  EXPECT_EQ(r.ended, 0);
  const auto entries = r.desktop.log.entries();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(entries[0], "acquire_instance(" + std::string(config::kAppIdentifier) + ")");
  EXPECT_EQ(entries[1], "run");
  EXPECT_EQ(entries[2], "create_window(main)");
  EXPECT_EQ(read_text(r.app() / "settings.json"), "{}");
  const auto states = nlohmann::json::parse(read_text(r.app() / ".window-state.json"));
  EXPECT_EQ(states["main"]["x"], 40);
  EXPECT_EQ(states["main"]["width"], 1366);
  // The run is over: nothing of the client stays with the desktop.
  EXPECT_FALSE(r.desktop.has_channel_handler());
}

TEST(Startup, TemporariesThatKilledSavesLeftAreRemovedAtStart) {
  ClientRun r;
  fs::create_directories(r.app());
  // As each platform's file module names its temporaries.
#ifdef _WIN32
  const std::vector<std::string> leftovers = {".settings.json.4242.0.123456.tmp",
                                              "..window-state.json.77.3.9.tmp"};
#else
  // The temporary's name is a dot, the file's name, a dot and six letters or digits. The window
  // state file already begins with a dot, hence the two.
  const std::vector<std::string> leftovers = {".settings.json.a1B2c3",
                                              "..window-state.json.ZZ9x0q"};
#endif
  // Near misses of that naming: five characters, seven, a hyphen among the six, another file's
  // name, and no leading dot. The plain settings file must survive too.
  const std::vector<std::string> kept = {
      "settings.json",         ".settings.json.a1B2c", ".settings.json.a1B2c3d",
      ".settings.json.a1B-c3", ".other.json.a1B2c3",   "settings.json.a1B2c3",
  };
  for (const auto& name : leftovers) std::ofstream(r.app() / name) << "{";
  for (const auto& name : kept) std::ofstream(r.app() / name) << "{}";
  // A link of the naming is left alone, and so is what it names (where a
  // link can be made: Windows asks a privilege for one, and Wine makes none).
  std::ofstream(r.temp.path() / "elsewhere") << "x";
  // With an error code a refused link does not throw; the link's own check is then skipped.
  std::error_code no_link;
  fs::create_symlink(r.temp.path() / "elsewhere", r.app() / ".settings.json.Link00", no_link);
  r.desktop.exit_status = 0;
  r.desktop.while_running = [&] {
    // Checked during the run, so a removal done at the end would not pass.
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(r.app() / name)) << name;
  };
  EXPECT_EQ(r.run(), 0);
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(r.app() / name)) << name;
  if (!no_link) {
    // is_symlink looks at the link itself, while exists would follow it to its target.
    EXPECT_TRUE(fs::is_symlink(r.app() / ".settings.json.Link00"));
  }
  EXPECT_TRUE(fs::exists(r.temp.path() / "elsewhere"));
}

TEST(Startup, ALaterLaunchLeavesTheRunningClientsTemporariesAlone) {
  ClientRun r;
  fs::create_directories(r.app());
  // A running client would remove this name at start; here it may be a save the first instance has
  // under way.
  std::ofstream(r.app() / ".settings.json.a1B2c3") << "{";
  r.desktop.another_instance_runs = true;
  EXPECT_EQ(r.run(), 0);
  EXPECT_TRUE(fs::exists(r.app() / ".settings.json.a1B2c3"));
}

TEST(Startup, ASecondLaunchBringsTheMainWindowForward) {
  ClientRun r;
  r.desktop.while_running = [&] {
    r.desktop.log.clear();
    // The handed-over --minimized does not keep the window hidden: the same three calls are
    // expected.
    r.desktop.activate({"/", {"--minimized"}});
    EXPECT_EQ(r.desktop.log.entries(),
              (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
  };
  EXPECT_EQ(r.run(), 0);
}

TEST(Startup, ASecondLaunchReturnsThroughTheLockWhenTheStoredRecordAsksForIt) {
  for (const bool lock : {false, true}) {
    ClientRun r;
    fs::create_directories(r.app());
    std::ofstream(r.app() / "settings.json")
        << (lock ? R"({"config": {"bloquear_retorno": true}})" : "{}");
    r.desktop.while_running = [&] {
      r.desktop.log.clear();
      r.desktop.activate({"/", {}});  // started hidden, handed over
      // Lets work queued by the activation run before the log is read.
      r.desktop.run_ui();
      const auto sign_in = "main.navigate(" + std::string(config::kServiceOrigin) + "/login)";
      EXPECT_EQ(logged(r.desktop, "main.clear_browsing_data"), lock);
      EXPECT_EQ(logged(r.desktop, sign_in), lock);
      EXPECT_TRUE(logged(r.desktop, "main.show"));
    };
    EXPECT_EQ(r.run({"--minimized"}), 0) << lock;
  }
}

// Three conditions must hold together: a service page, full screen and not minimized. The steps
// change one at a time, and closing the window releases the display as well.
TEST(Startup, TheDisplayStaysAwakeWhileTheMainWindowShowsTheServiceFullScreen) {
  ClientRun r;
  r.desktop.while_running = [&] {
    auto main = r.desktop.window("main");
    ASSERT_TRUE(main);
    main->navigate(std::string(config::kServiceOrigin) + "/mosaico");
    r.desktop.page_committed("main");
    EXPECT_EQ(r.desktop.keep_awake, false);
    main->state().fullscreen = true;
    r.desktop.window_changed("main");
    EXPECT_EQ(r.desktop.keep_awake, true);
    main->navigate(std::string(config::kLoaderUrl));  // a local page
    r.desktop.page_committed("main");
    EXPECT_EQ(r.desktop.keep_awake, false);
    main->navigate(std::string(config::kServiceOrigin) + "/mosaico");
    r.desktop.page_committed("main");
    EXPECT_EQ(r.desktop.keep_awake, true);
    main->state().minimized = true;
    r.desktop.window_changed("main");
    EXPECT_EQ(r.desktop.keep_awake, false);
    main->state().minimized = false;
    r.desktop.window_changed("main");
    EXPECT_EQ(r.desktop.keep_awake, true);
    r.desktop.destroy_window("main");
    EXPECT_EQ(r.desktop.keep_awake, false);
  };
  EXPECT_EQ(r.run(), 0);
}

TEST(Startup, FailuresToStartSayWhyAndEndWithOne) {
  for (const char* failing : {"acquire_instance", "run"}) {
    ClientRun r;
    r.desktop.log.failing = {failing};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(r.run(), 1) << failing;
    const auto error = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(error.starts_with("erro ao iniciar o Orvalis: " + std::string(failing) + " falhou"))
        << error;
    // Even when the failing call is run itself, no window has been made, so window creation
    // belongs inside the loop.
    EXPECT_FALSE(logged(r.desktop, "create_window(main)"));
    EXPECT_FALSE(r.ended);
  }
}

// Connection checks still under way or queued when the loop ends run to
// their end while the commands they belong to are still there.
TEST(Startup, ConnectionChecksLeftAtTheEndFinishBeforeTheCommandsGo) {
  TempFolder temp;
  FakeDesktop desktop;
  desktop.folders = {.app = temp.path() / "app", .downloads = temp.path() / "Downloads"};
  // Shared, so the count can still be read once the commands and their copy of the probe are gone.
  auto probes = std::make_shared<std::atomic<int>>(0);
  // A capture too large to sit inside std::function: the probe lives on the
  // heap and is gone with the commands that hold it.
  std::array<char, 256> padding{};
  const auto probe = [probes, padding](const auto&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ++*probes;
    // Reads the capture after the sleep, so the probe has to be alive until the check is done.
    return padding[0] == 0;
  };
  desktop.while_running = [&] {
    for (int i = 0; i < 3; ++i) {  // more checks than the pool has workers
      desktop.channel_call({"POST", std::string(config::kPrivateOrigin), "/check_connection", "{}"},
                           [](ChannelResponse) {});
    }
  };
  EXPECT_EQ(run_client(desktop, {}, {.probe = probe, .end = [](int) {}}), 0);
  // The loop ends right after the three requests, so a count of 3 means that neither a running nor
  // a waiting check was dropped.
  EXPECT_EQ(probes->load(), 3);
}

TEST(Startup, WithoutAPerUserFolderNothingIsWritten) {
  ClientRun r;
  r.desktop.folders.app.reset();
  EXPECT_EQ(r.run(), 0);
  EXPECT_TRUE(logged(r.desktop, "create_window(main)"));
  // The check covers the parent folder, so a downloads folder made at start would fail it too.
  EXPECT_TRUE(fs::is_empty(r.temp.path()));
}

}  // namespace
}  // namespace orvalis
