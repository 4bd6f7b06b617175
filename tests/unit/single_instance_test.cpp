#include "gtk/instance.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(SingleInstance, OneRunsLaterLaunchesHandOver) {
  TempFolder temp;
  {
    auto first = gtk::SingleInstance::acquire(temp.path(), "app.test");
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->primary());
    auto second = gtk::SingleInstance::acquire(temp.path(), "app.test");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->primary());
    ASSERT_TRUE(second->hand_over({"/home/op", {"--minimized", "x"}, "token-1"}));

    const int connection = ::accept(first->listen_fd(), nullptr, nullptr);
    ASSERT_GE(connection, 0);
    std::string received;
    char buffer[256];
    for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;)
      received.append(buffer, n);
    ::close(connection);
    const auto activation = decode_activation(received);
    ASSERT_TRUE(activation);
    EXPECT_EQ(activation->cwd, "/home/op");
    EXPECT_EQ(activation->args, (std::vector<std::string>{"--minimized", "x"}));
    EXPECT_EQ(activation->token, "token-1");
  }
  // When the running instance goes, the next launch runs.
  auto third = gtk::SingleInstance::acquire(temp.path(), "app.test");
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->primary());
}

// A launch without a token, or from a build that sent none, hands over all
// the same; a token that is not text is dropped, the rest kept.
TEST(SingleInstance, TheTokenIsOptionalInTheHandOver) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {encode_activation({"/", {"a"}}), ""},
      {R"({"cwd": "/", "args": ["a"]})", ""},
      {R"({"cwd": "/", "args": ["a"], "token": 5})", ""},
      {R"({"cwd": "/", "args": ["a"], "token": "t"})", "t"},
      {R"({"cwd": "/", "token": "t"})", std::nullopt},
  };
  for (const auto& [text, token] : cases) {
    const auto activation = decode_activation(text);
    ASSERT_EQ(activation.has_value(), token.has_value()) << text;
    if (activation) {
      EXPECT_EQ(activation->token, *token) << text;
    }
  }
  EXPECT_EQ(encode_activation({"/", {}}).find("token"), std::string::npos);
}

TEST(SingleInstance, AnUnreachableInstanceIsGivenUpOn) {
  TempFolder temp;
  auto first = gtk::SingleInstance::acquire(temp.path(), "app.test");
  ASSERT_TRUE(first && first->primary());
  fs::remove(temp.path() / "app.test.sock");  // listening nowhere now
  auto second = gtk::SingleInstance::acquire(temp.path(), "app.test");
  ASSERT_TRUE(second && !second->primary());
  EXPECT_FALSE(second->hand_over({"/", {}}, std::chrono::milliseconds(200)));
}

// A launch's text can arrive in pieces, with nothing to read between them
// (or a read cut short by a signal): the reader waits for the rest.
TEST(SingleInstance, TheHandOverIsReadWholeWhenItArrivesInPieces) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends), 0);
  const std::string text = R"({"cwd":"/","args":["--minimized"]})";
  gtk::HandoverReader reader;
  ASSERT_EQ(::write(ends[1], text.data(), 10), 10);
  EXPECT_TRUE(reader.read_some(ends[0]));
  EXPECT_TRUE(reader.read_some(ends[0]));  // nothing there yet: more may come
  const auto rest = static_cast<ssize_t>(text.size() - 10);
  ASSERT_EQ(::write(ends[1], text.data() + 10, static_cast<std::size_t>(rest)), rest);
  ::close(ends[1]);
  while (reader.read_some(ends[0])) {
  }
  ::close(ends[0]);
  EXPECT_EQ(reader.text(), text);
}

}  // namespace
}  // namespace orvalis
