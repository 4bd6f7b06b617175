/*
 * Exercises the bounded read and the atomic replace on real files, links, fifos, sockets and
 * devices in a temporary folder, and the settings store on top of them. A replace follows links
 * and rewrites the regular file at their end, leaving the links in place; when something else is
 * there, it fails and changes nothing. The store keeps its values in memory when such a write
 * fails. The tests that need links or special nodes are built only outside Windows.
 */
#include "base/files.hpp"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lib/store/settings.hpp"
#include "lib/store/settings_store.hpp"
#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Files, BoundedReadTakesOnlyRegularFilesWithinTheLimit) {
  TempFolder temp;
  const auto dir = temp.path();
  std::ofstream(dir / "small") << "12345";
  std::ofstream(dir / "large") << std::string(11, 'x');
  fs::create_directory(dir / "folder");
  // The limit below is 10 bytes: 5 fit and 11 are one too many. A file over the limit gives
  // nothing at all, not its first 10 bytes.
  std::vector<std::pair<const char*, std::optional<std::string>>> cases = {
      {"small", "12345"},
      {"large", std::nullopt},
      {"folder", std::nullopt},
      {"missing", std::nullopt},
  };
#ifdef _WIN32
  // Device names open the device in any folder; a console would block.
  cases.insert(cases.end(), {{"NUL", std::nullopt}, {"CON", std::nullopt}});
#else
  // Opening a fifo to read normally blocks until a writer comes, so a read that did not check the
  // type would hang here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The type check applies to what the link leads to, so a link to a regular file is read.
  fs::create_symlink("small", dir / "link");
  cases.insert(cases.end(), {{"fifo", std::nullopt}, {"link", "12345"}});
#endif
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(read_file_bounded(dir / name, 10), expected) << name;
  }
}

TEST(Files, AReplacedFileIsWholeAndAloneInItsFolder) {
  TempFolder temp;
  // Neither folder exists yet: the first replace has to create both.
  const auto file = temp.path() / "new" / "folder" / "f.json";
  ASSERT_TRUE(replace_file_atomically(file, "one"));
  ASSERT_TRUE(replace_file_atomically(file, "two"));
  EXPECT_EQ(read_text(file), "two");
  // One entry means that no temporary file was left beside the result.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

#ifdef _WIN32
TEST(Files, ASymlinkedSettingsFileKeepsBeingALink) {
  GTEST_SKIP() << "symbolic links need a privilege on Windows, and Wine makes none";
}
#else
TEST(Files, ASymlinkedSettingsFileKeepsBeingALink) {
  TempFolder temp;
  fs::create_directories(temp.path() / "app");
  fs::create_directories(temp.path() / "dotfiles");
  const auto target = temp.path() / "dotfiles" / "settings.json";
  std::ofstream(target) << "{}";
  // A relative link to a link to the file.
  fs::create_symlink(target, temp.path() / "dotfiles" / "current.json");
  const auto file = temp.path() / "app" / "settings.json";
  // Relative to the link's own folder, `app`, and not to the working directory.
  fs::create_symlink("../dotfiles/current.json", file);

  SettingsStore store(file);
  Settings settings;
  settings.zoom = 0.9;
  save_settings(store, settings);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_TRUE(fs::is_symlink(temp.path() / "dotfiles" / "current.json"));
  // Read from the far end of both links, which is where the new text must have landed.
  const auto stored = nlohmann::json::parse(read_text(target), nullptr, false);
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["config"]["zoom"], 0.9);
  // Only the link is in `app`, so no temporary file stayed beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / "app"), fs::directory_iterator()),
            1);
}

// What is at a path, link or not: enough to see that nothing was replaced.
struct Node {
  fs::file_type type;
  dev_t device;
  ino_t inode;
  // A file put in place of another under the same name has a different inode, so it compares
  // unequal even when the type is the same.
  bool operator==(const Node&) const = default;
};
Node node(const fs::path& path) {
  struct stat info {};
  // lstat looks at the link itself and does not follow it. A missing path gives a fixed value, so
  // missing before and missing after compare equal.
  if (::lstat(path.c_str(), &info) != 0) return {fs::file_type::not_found, 0, 0};
  return {fs::symlink_status(path).type(), info.st_dev, info.st_ino};
}

int count(const std::string& text, const std::string& part) {
  int n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Files, ALinkToAnythingButARegularFileIsLeftAsItIs) {
  TempFolder temp;
  const auto dir = temp.path();
  fs::create_directories(dir / "app");
  fs::create_directories(dir / "targets" / "folder");
  ASSERT_EQ(::mkfifo((dir / "targets" / "fifo").c_str(), 0600), 0);
  // Making a device node usually needs root. When it fails, the other kinds are still checked and
  // the test reports itself as skipped only at the end.
  const bool device = ::mknod((dir / "targets" / "zero").c_str(), S_IFCHR | 0600,
                              ::makedev(1, 5)) == 0;  // the zero device, made here
  {
    // A socket: bound and closed, the node stays.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto socket_path = (dir / "targets" / "socket").string();
    // Strictly less leaves room for the closing zero, which the zeroed address supplies.
    ASSERT_LT(socket_path.size(), sizeof address.sun_path);
    socket_path.copy(address.sun_path, socket_path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  std::vector<std::pair<std::string, fs::path>> links = {
      {"fifo", dir / "targets" / "fifo"},
      {"socket", dir / "targets" / "socket"},
      {"folder", dir / "targets" / "folder"},
      {"missing folder", dir / "nowhere" / "settings.json"},
      {"loop", "loop.json"},  // a link to itself
  };
  if (device) links.emplace_back("device", dir / "targets" / "zero");
  for (const auto& [what, target] : links) {
    const auto file = dir / "app" / (what + ".json");
    fs::create_symlink(target, file);
    // Joining with an absolute path yields that path alone, so this works for the absolute targets
    // and for the relative "loop.json", which names the link itself.
    const auto before = node(dir / "app" / target);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(replace_file_atomically(file, "{}")) << what;
    // The second try must fail as well, but quietly: the log below may name the file only once.
    EXPECT_FALSE(replace_file_atomically(file, "{}")) << what;
    const auto log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(log, file.string()), 1) << what << ": " << log;
    EXPECT_TRUE(fs::is_symlink(file)) << what;
    EXPECT_EQ(fs::read_symlink(file), target) << what;
    EXPECT_EQ(node(dir / "app" / target), before) << what;
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  // Only the links are in the folder: no temporary file stayed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "app"), fs::directory_iterator()),
            std::ssize(links));
  // Comes last, because a skip ends the test and would drop the checks above.
  if (!device) GTEST_SKIP() << "no device node could be made here (not root)";
}

TEST(Files, ADeviceOrFifoInThePlaceOfTheFileIsLeftAsItIs) {
  TempFolder temp;
  const auto fifo = temp.path() / "fifo.json";
  // Here the fifo is at the path itself with no link between; renaming a new file over it would
  // succeed and destroy it, so the type has to be checked first.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto before = node(fifo);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(replace_file_atomically(fifo, "{}"));
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(node(fifo), before);
}

TEST(Files, ALinkToAMissingFileInAFolderThatExistsMakesTheFile) {
  TempFolder temp;
  fs::create_directories(temp.path() / "dotfiles");
  const auto file = temp.path() / "settings.json";
  // The target is missing but its folder is there, so the file is made at the target. A link into
  // a missing folder is refused instead.
  fs::create_symlink("dotfiles/settings.json", file);
  ASSERT_TRUE(replace_file_atomically(file, "{}"));
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_EQ(read_text(temp.path() / "dotfiles" / "settings.json"), "{}");
}

TEST(Files, SettingsThatCannotBeSavedStayInMemoryForTheRun) {
  TempFolder temp;
  ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
  const auto file = temp.path() / "settings.json";
  fs::create_symlink("fifo", file);
  SettingsStore store(file);
  ::testing::internal::CaptureStderr();
  store.set("pagina_inicial", "/mosaico");
  // The link ends at a fifo, so the write is refused, yet the value set before it can still be
  // read from the store.
  EXPECT_FALSE(store.write());
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(store.get("pagina_inicial"), nlohmann::json("/mosaico"));
  EXPECT_EQ(fs::symlink_status(temp.path() / "fifo").type(), fs::file_type::fifo);
}
#endif

}  // namespace
}  // namespace orvalis
