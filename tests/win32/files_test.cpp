// The file module and the settings file on Windows: replacing a file that
// another program holds open, and a writer ended abruptly in the middle of
// a save.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "base/files.hpp"
#include "lib/core/config.hpp"
#include "lib/store/settings.hpp"
#include "support/temp_folder.hpp"
#include "win32/process.hpp"
#include "win32/settings_records.hpp"

#include <shlobj.h>

namespace orvalis::win32 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Reads the bytes untranslated. A file that can't be opened gives an empty string, so a missing
// file shows up as a failed comparison or parse in the tests.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts direct children only. The tests expect 1, the settings file itself; a leftover temporary
// file would make it 2.
std::size_t entries(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// `sharing` is what others may still do with the file while this handle is open.
UniqueFile open_for_reading(const fs::path& file, DWORD sharing) {
  return UniqueFile(::CreateFileW(file.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST(FileReplace, AShortHoldByAnotherProgramIsWaitedOut) {
  orvalis::testing::TempFolder temp;
  const auto file = temp.path() / "settings.json";
  ASSERT_TRUE(replace_file_atomically(file, "old"));
  // Opened as most programs open a file: reading and writing shared, not
  // its deletion, so no rename can replace it while it is open.
  auto reader = open_for_reading(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(reader);
  // The handle is closed from a second thread because the replacement below blocks this one.
  // `reader` is captured by reference, so the thread must be joined before it goes out of scope.
  std::thread let_go([&reader] {
    std::this_thread::sleep_for(60ms);
    reader.reset();
  });
  // EXPECT, not ASSERT: an early return would destroy a joinable thread, which ends the whole
  // process.
  EXPECT_TRUE(replace_file_atomically(file, "new"));
  let_go.join();
  EXPECT_EQ(read_text(file), "new");
  EXPECT_EQ(entries(temp.path()), 1u);
}

TEST(FileReplace, AHoldThatLastsFailsTheSaveAndLeavesTheOldFileWholeAndAlone) {
  orvalis::testing::TempFolder temp;
  const auto file = temp.path() / "settings.json";
  ASSERT_TRUE(replace_file_atomically(file, "old"));
  {
    // Held by this same thread, the handle can't close until the call has returned, however long
    // it retries.
    const auto reader = open_for_reading(file, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(replace_file_atomically(file, "new"));
  }
  EXPECT_EQ(read_text(file), "old");
  EXPECT_EQ(entries(temp.path()), 1u);  // no temporary file left behind
}

fs::path roaming_folder() {
  wchar_t* path = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path), S_OK);
  fs::path folder = path ? path : L"";
  ::CoTaskMemFree(path);
  // The path was copied into `folder` before the shell's buffer was freed, and it is empty if the
  // lookup failed.
  return folder;
}

TEST(SettingsFile, AWriterEndedMidSaveLeavesTheOldOrTheNewRecordInTheRoamingFolder) {
  const auto file = roaming_folder() / widen(config::kAppIdentifier) / "settings.json";
  // Without a file from an earlier run, round 0 can only pass on what its own writer saved.
  fs::remove(file);
  const auto records = settings_records();
  const auto helper = test::beside_this_program(L"orvalis-win32-helper.exe").wstring();
  // The fixed seed gives each run the same sequence of delays.
  std::mt19937 random(20261217);
  for (int round = 0; round < 25; ++round) {
    // Process id and round keep a signal from another run or round from being taken for this one.
    const auto name = L"orvalis-test-saving-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(round);
    const UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
    ASSERT_TRUE(ready);
    const auto writer = test::start({helper, L"save-settings", name});
    ASSERT_TRUE(writer);
    ASSERT_EQ(::WaitForSingleObject(ready.get(), 30000), WAIT_OBJECT_0) << "round " << round;
    // Waits 0 to 19.999 ms, so the kills land at different points of the saving; a draw of 1234567
    // gives 14.567 ms.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    DWORD status = 0;
    ::GetExitCodeProcess(writer->process.get(), &status);
    ASSERT_EQ(status, STILL_ACTIVE) << "round " << round << ": the writer stopped by itself";
    // Exit code 9 tells this kill from an exit of the writer's own. Termination is asynchronous,
    // hence the wait before the file is read.
    ASSERT_TRUE(::TerminateProcess(writer->process.get(), 9));
    ASSERT_EQ(test::wait_for_exit(*writer, 10s), 9u);

    // With exceptions off, torn or empty text gives a discarded value instead of a throw.
    const auto json = nlohmann::json::parse(read_text(file), nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << "round " << round << ": torn file";
    const auto record = settings_from_json(json["config"]);
    // Either record will do, since the kill may fall before or after the replacement; a mixture
    // equals neither.
    ASSERT_TRUE(record == records[0] || record == records[1]) << "round " << round;
  }
}

}  // namespace
}  // namespace orvalis::win32
