#include "base/files.hpp"

#ifndef _WIN32
#include <sys/stat.h>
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
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("small", dir / "link");
  cases.insert(cases.end(), {{"fifo", std::nullopt}, {"link", "12345"}});
#endif
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(read_file_bounded(dir / name, 10), expected) << name;
  }
}

TEST(Files, AReplacedFileIsWholeAndAloneInItsFolder) {
  TempFolder temp;
  const auto file = temp.path() / "new" / "folder" / "f.json";
  ASSERT_TRUE(replace_file_atomically(file, "one"));
  ASSERT_TRUE(replace_file_atomically(file, "two"));
  EXPECT_EQ(read_text(file), "two");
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
  fs::create_symlink("../dotfiles/current.json", file);

  SettingsStore store(file);
  Settings settings;
  settings.zoom = 0.9;
  save_settings(store, settings);
  EXPECT_TRUE(fs::is_symlink(file));
  EXPECT_TRUE(fs::is_symlink(temp.path() / "dotfiles" / "current.json"));
  const auto stored = nlohmann::json::parse(read_text(target), nullptr, false);
  ASSERT_TRUE(stored.is_object());
  EXPECT_EQ(stored["config"]["zoom"], 0.9);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path() / "app"), fs::directory_iterator()),
            1);
}
#endif

}  // namespace
}  // namespace orvalis
