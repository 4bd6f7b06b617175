/*
 * Checks the autostart entry the GTK desktop writes for login, against real files in a temporary
 * folder per test. The registrar gets its folder and program path up front, so the tests never
 * touch the user's own autostart folder. Writing and removing report success as a bool, while the
 * role interface on the same object returns nothing, so there the file itself is checked.
 */
#include "gtk/autostart.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that can't be opened reads as an empty string, so the comparison fails instead of
  // throwing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(XdgAutostart, EntryRunsTheQuotedExecutableMinimized) {
  TempFolder temp;
  // The test doesn't create the folder: write_entry has to.
  gtk::XdgAutostart registrar(temp.path() / "autostart", "/opt/Orvalis Cliente/orvalis");
  ASSERT_TRUE(registrar.write_entry());
  const auto entry = temp.path() / "autostart" / "br.com.orvalis.desktop.desktop";
  EXPECT_EQ(registrar.entry_path(), entry);
  EXPECT_EQ(read_text(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvalis\n"
            "Exec=\"/opt/Orvalis Cliente/orvalis\" --minimized\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(registrar.write_entry());  // enabling again rewrites it
  ASSERT_TRUE(registrar.remove_entry());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(registrar.remove_entry());  // nothing left to remove

  // Through the desktop's role, which reports nothing.
  AutostartRegistrar& role = registrar;
  role.enable();
  EXPECT_TRUE(fs::exists(entry));
  role.disable();
  EXPECT_FALSE(fs::exists(entry));
  role.disable();  // no entry: nothing to do
  EXPECT_FALSE(fs::exists(entry));
}

TEST(XdgAutostart, EscapesThePathByTheDesktopEntryRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/orvalis", R"("/usr/bin/orvalis")"},
      {"/a b/c", R"("/a b/c")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$HOME/`x`", R"("/a\\$HOME/\\`x\\`")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/x", R"("/100%%/x")"},
      {"/a\nb", R"("/a\nb")"},
  };
  for (const auto& [path, quoted] : cases) {
    EXPECT_EQ(gtk::quote_exec_argument(path), quoted) << path;
  }
}

TEST(XdgAutostart, FailsWhenTheEntryCannotBeWritten) {
  TempFolder temp;
  std::ofstream(temp.path() / "autostart") << "a file where the folder should be";
  gtk::XdgAutostart registrar(temp.path() / "autostart", "/usr/bin/orvalis");
  EXPECT_FALSE(registrar.write_entry());
  // Nothing blocks this folder, so the failure comes from the program path not being absolute.
  gtk::XdgAutostart relative(temp.path() / "ok", "orvalis");
  EXPECT_FALSE(relative.write_entry());
}

TEST(XdgAutostart, ASymlinkedEntryStaysALink) {
  TempFolder temp;
  fs::create_directories(temp.path() / "autostart");
  fs::create_directories(temp.path() / "dotfiles");
  const auto target = temp.path() / "dotfiles" / "orvalis.desktop";
  std::ofstream(target) << "old";
  const auto entry = temp.path() / "autostart" / "br.com.orvalis.desktop.desktop";
  // A relative link target resolves from the link's own folder, hence the "..".
  fs::create_symlink("../dotfiles/orvalis.desktop", entry);
  gtk::XdgAutostart registrar(temp.path() / "autostart", "/usr/bin/orvalis");
  ASSERT_TRUE(registrar.write_entry());
  // Renaming a finished temporary file over the entry would replace the link and leave the target
  // saying "old".
  EXPECT_TRUE(fs::is_symlink(entry));
  EXPECT_NE(read_text(target).find("Exec=\"/usr/bin/orvalis\" --minimized"), std::string::npos);
}

}  // namespace
}  // namespace orvalis
