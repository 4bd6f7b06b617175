// One instance per logon, end to end: the client (the test helper running
// it on the Win32 desktop) started twice, as a user would.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/win32/text.hpp"
#include "lib/core/config.hpp"
#include "support/temp_folder.hpp"
#include "win32/instance.hpp"
#include "win32/process.hpp"
#include "win32/shell.hpp"

namespace orvalis::win32 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log's lines once `done` holds for them, or as they are at the limit.
std::vector<std::string> wait_for(const fs::path& log,
                                  const std::function<bool(const std::vector<std::string>&)>& done,
                                  std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    auto lines = read_lines(log);
    if (done(lines) || std::chrono::steady_clock::now() > deadline) return lines;
    std::this_thread::sleep_for(50ms);
  }
}

bool holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The client as a user starts it; ended when the test is over.
class Client {
 public:
  Client(const fs::path& log, std::vector<std::wstring> args) {
    args.insert(args.begin(), {test::beside_this_program(L"orvalis-win32-helper.exe").wstring(),
                               L"client", log.wstring()});
    started_ = test::start(args);
  }
  ~Client() {
    if (started_) ::TerminateProcess(started_->process.get(), 1);
    if (started_) (void)test::wait_for_exit(*started_, 10s);
  }
  const test::Started& process() const { return *started_; }
  explicit operator bool() const { return started_.has_value(); }

 private:
  std::optional<test::Started> started_;
};

TEST(SingleInstance, ALaterLaunchHandsOverEndsWithZeroAndTheFirstComesForward) {
  orvalis::testing::TempFolder temp;
  const auto first_log = temp.path() / "first.log";
  const auto second_log = temp.path() / "second.log";
  const Client first(first_log, {L"--minimized"});
  ASSERT_TRUE(first);
  // Set up, and hidden in the tray as --minimized asks.
  auto lines = wait_for(first_log, [](const auto& l) { return holds(l, "main.hide"); });
  ASSERT_TRUE(holds(lines, "main.hide")) << ::testing::PrintToString(lines);

  const Client second(second_log, {L"--minimized", L"outro argumento"});
  ASSERT_TRUE(second);
  EXPECT_EQ(test::wait_for_exit(second.process(), 30s), 0u);
  EXPECT_TRUE(read_lines(second_log).empty()) << "the later launch set itself up";

  const auto activation = [](const std::vector<std::string>& l) {
    return std::find_if(l.begin(), l.end(),
                        [](const std::string& line) { return line.starts_with("activated "); });
  };
  lines = wait_for(first_log, [&](const auto& l) {
    return std::find(activation(l), l.end(), "main.focus") != l.end();
  });
  const auto activated = activation(lines);
  ASSERT_NE(activated, lines.cend()) << ::testing::PrintToString(lines);
  const auto handed = nlohmann::json::parse(activated->substr(10));
  EXPECT_EQ(handed["args"], nlohmann::json({"--minimized", "outro argumento"}));
  EXPECT_EQ(std::vector<std::string>(activated + 1, lines.cend()),
            (std::vector<std::string>{"main.show", "main.unminimize", "main.focus"}));
}

TEST(SingleInstance, AnInstanceThatDiedLeavesNothingBehindThatBlocksTheNext) {
  orvalis::testing::TempFolder temp;
  {
    const Client killed(temp.path() / "killed.log", {});
    ASSERT_TRUE(killed);
    const auto lines = wait_for(temp.path() / "killed.log",
                                [](const auto& l) { return holds(l, "create_window(main)"); });
    ASSERT_TRUE(holds(lines, "create_window(main)"));
  }  // ended abruptly, as by the task manager
  const Client next(temp.path() / "next.log", {});
  ASSERT_TRUE(next);
  const auto lines = wait_for(temp.path() / "next.log",
                              [](const auto& l) { return holds(l, "create_window(main)"); });
  EXPECT_TRUE(holds(lines, "create_window(main)")) << "the next launch did not run";
}

// The setup program asks a running client to end before it replaces or
// removes it: a close of the instance's window ends the client as its quit
// does (status 0, the settings file written), and never before that.
TEST(SingleInstance, ACloseOfItsWindowEndsTheClientInOrder) {
  orvalis::testing::TempFolder temp;
  const auto settings = *user_folders(config::kAppIdentifier).app / "settings.json";
  std::error_code ignored;
  std::filesystem::remove(settings, ignored);
  const Client client(temp.path() / "client.log", {});
  ASSERT_TRUE(client);
  const auto lines = wait_for(temp.path() / "client.log",
                              [](const auto& l) { return holds(l, "create_window(main)"); });
  ASSERT_TRUE(holds(lines, "create_window(main)"));

  HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass,
                                widen(config::kAppIdentifier).c_str());
  ASSERT_NE(window, nullptr);
  ::SendMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(test::wait_for_exit(client.process(), 30s), 0u);
  EXPECT_TRUE(fs::exists(settings));
}

}  // namespace
}  // namespace orvalis::win32
