#include "linux/single_instance.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

TEST(SingleInstance, OneRunsLaterLaunchesHandOver) {
  TempFolder temp;
  {
    auto first = linux_desktop::SingleInstance::acquire(temp.path(), "app.test");
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->primary());
    auto second = linux_desktop::SingleInstance::acquire(temp.path(), "app.test");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->primary());
    ASSERT_TRUE(second->hand_over({"/home/op", {"--minimized", "x"}}));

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
  fs::remove(temp.path() / "app.test.sock");  // listening nowhere now
  auto second = linux_desktop::SingleInstance::acquire(temp.path(), "app.test");
  ASSERT_TRUE(second && !second->primary());
  EXPECT_FALSE(second->hand_over({"/", {}}, std::chrono::milliseconds(200)));
}

}  // namespace
}  // namespace orvalis
