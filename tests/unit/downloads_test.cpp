/*
 * Checks how a suggested download name becomes an unused path inside the download folder.
 */
#include "lib/app/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

using testing::TempFolder;

TEST(Downloads, FreeNamesStayInTheFolder) {
  TempFolder temp;
  EXPECT_EQ(free_download_path(temp.path(), "relatorio.pdf"), temp.path() / "relatorio.pdf");
  // The plain name and "(1)" are taken, so the number goes up to "(2)", placed before the
  // extension.
  std::ofstream(temp.path() / "relatorio.pdf") << "1";
  std::ofstream(temp.path() / "relatorio (1).pdf") << "2";
  EXPECT_EQ(free_download_path(temp.path(), "relatorio.pdf"), temp.path() / "relatorio (2).pdf");
  // Only the last component counts, with either kind of slash; names that leave nothing usable
  // become "download".
  EXPECT_EQ(free_download_path(temp.path(), "../../etc/passwd"), temp.path() / "passwd");
  EXPECT_EQ(free_download_path(temp.path(), "..\\x\\clip.mp4"), temp.path() / "clip.mp4");
  EXPECT_EQ(free_download_path(temp.path(), ""), temp.path() / "download");
  EXPECT_EQ(free_download_path(temp.path(), ".."), temp.path() / "download");
  std::ofstream(temp.path() / "LEIAME") << "x";
  EXPECT_EQ(free_download_path(temp.path(), "LEIAME"), temp.path() / "LEIAME (1)");
}

}  // namespace
}  // namespace orvalis
