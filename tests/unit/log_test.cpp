// The client's log: its file rotates at 1 MiB keeping three old files, it
// never stops the client when it cannot be written, and it keeps the run's
// latest lines for the support page.
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace orvalis {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();  // Windows ends its lines so
    lines.push_back(line);
  }
  return lines;
}

// The number a line "... linha N ..." carries.
long number_of(const std::string& line) {
  const auto at = line.find("linha ");
  return at == std::string::npos ? -1 : std::stol(line.substr(at + 6));
}

const std::regex kTimed(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d .+$)");

TEST(Log, RotatesAtOneMebibyteKeepingThreeOldFilesNewestLast) {
  testing::TempFolder temp;
  const auto folder = temp.path() / "logs";
  ASSERT_TRUE(log::open({.folder = folder, .to_stderr = false}));
  const std::string padding(180, 'x');
  constexpr long kLines = 30000;  // about 6 MiB: more than the four files hold
  for (long i = 0; i < kLines; ++i) log::write("linha " + std::to_string(i) + " " + padding);
  log::close();

  const std::vector<fs::path> files = {folder / "orvalis.3.log", folder / "orvalis.2.log",
                                       folder / "orvalis.1.log", folder / "orvalis.log"};
  EXPECT_FALSE(fs::exists(folder / "orvalis.4.log"));
  long previous = -1;
  std::uintmax_t total = 0;
  for (const auto& file : files) {
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_LE(fs::file_size(file), log::kMaxFileSize) << file;
    total += fs::file_size(file);
    // Oldest file first; within each, lines in the order they were written.
    for (const auto& line : lines_of(file)) {
      ASSERT_TRUE(std::regex_match(line, kTimed)) << line;
      const long number = number_of(line);
      ASSERT_GT(number, previous) << file;
      previous = number;
    }
  }
  EXPECT_EQ(previous, kLines - 1);  // the last line is in the current file
  EXPECT_GT(total, 3 * log::kMaxFileSize);
}

TEST(Log, AFolderThatCannotBeMadeLeavesTheClientWritingToMemory) {
  testing::TempFolder temp;
  std::ofstream(temp.path() / "arquivo") << "não é uma pasta";
  EXPECT_FALSE(log::open({.folder = temp.path() / "arquivo" / "logs", .to_stderr = false}));
  log::write("linha 1 ainda registrada");
  const auto recent = log::recent();
  ASSERT_FALSE(recent.empty());
  EXPECT_TRUE(recent.back().ends_with(" linha 1 ainda registrada")) << recent.back();
  log::close();
}

TEST(Log, KeepsTheLatestFiftyLinesEachOnOneLineWithItsTime) {
  testing::TempFolder temp;
  ASSERT_TRUE(log::open({.folder = temp.path(), .to_stderr = false}));
  for (int i = 0; i < 70; ++i) log::write("linha " + std::to_string(i));
  log::write("duas\npartes\r\nnuma linha 70");
  const auto recent = log::recent();
  ASSERT_EQ(recent.size(), log::kRecentLines);
  EXPECT_EQ(number_of(recent.front()), 21);
  EXPECT_TRUE(recent.back().ends_with(" duas partes  numa linha 70")) << recent.back();
  for (const auto& line : recent) EXPECT_TRUE(std::regex_match(line, kTimed)) << line;
  log::close();
  // The file holds the same text for the same lines.
  const auto written = lines_of(temp.path() / "orvalis.log");
  ASSERT_EQ(written.size(), 71u);
  EXPECT_EQ(written.back(), recent.back());
}

TEST(Log, TheErrorOutputGetsEveryLineButThoseForTheFileAlone) {
  testing::TempFolder temp;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(log::open({.folder = temp.path()}));
  log::write("para os dois");
  log::write_to_file("só para o arquivo");
  log::close();
  auto told = ::testing::internal::GetCapturedStderr();
  std::erase(told, '\r');  // Windows ends its lines so
  EXPECT_EQ(told, "Orvalis: para os dois\n");
  const auto written = lines_of(temp.path() / "orvalis.log");
  ASSERT_EQ(written.size(), 2u);
  EXPECT_TRUE(written[0].ends_with(" para os dois"));
  EXPECT_TRUE(written[1].ends_with(" só para o arquivo"));
}

}  // namespace
}  // namespace orvalis
