// The file module on Windows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#include "base/files.hpp"
#include "base/win32/handles.hpp"
#include "base/win32/text.hpp"
#include "base/win32/windows.hpp"

namespace orvalis {

namespace {

using win32::error_text;
using win32::UniqueFile;

bool write_all(HANDLE file, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(file, data.data(), chunk, &written, nullptr) || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

// A name for the temporary file that no other writer of this folder picks.
std::wstring temporary_name(const std::filesystem::path& file) {
  static std::atomic<unsigned> counter{0};
  const auto tick = std::chrono::steady_clock::now().time_since_epoch().count();
  return L"." + file.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) + L"." +
         std::to_wstring(counter++) + L"." + std::to_wstring(tick & 0xffffff) + L".tmp";
}

// Renames `from` over `to`. A program that holds the old file open (a
// scanner, an indexer) blocks the rename while it does: such holds are
// short, so try again for a moment.
bool move_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  for (int attempt = 0;; ++attempt) {
    if (::MoveFileExW(from.c_str(), to.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    const DWORD error = ::GetLastError();
    if (attempt == 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

bool is_temporary_name(const std::string& file_name, const std::string& name) {
  // "." name "." process "." counter "." tick ".tmp", the three numbers in
  // decimal.
  const auto prefix = "." + file_name + ".";
  constexpr std::string_view suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
      !name.ends_with(suffix)) {
    return false;
  }
  const auto middle =
      std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  int numbers = 0;
  bool in_number = false;
  for (auto c : middle) {
    if (c >= '0' && c <= '9') {
      if (!in_number) ++numbers;
      in_number = true;
    } else if (c == '.' && in_number) {
      in_number = false;
    } else {
      return false;
    }
  }
  return in_number && numbers == 3;
}

std::optional<std::string> read_file_bounded(const std::filesystem::path& file,
                                             std::size_t max_bytes) {
  // Shared with writers and with a rename over it; a folder does not open
  // without backup semantics, and only a file on disk is read (never a
  // pipe or a device, which could block).
  UniqueFile handle(::CreateFileW(file.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle || ::GetFileType(handle.get()) != FILE_TYPE_DISK) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  const auto size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > max_bytes) return std::nullopt;
  std::string text;
  char buffer[8192];
  while (true) {
    DWORD n = 0;
    if (!::ReadFile(handle.get(), buffer, sizeof buffer, &n, nullptr)) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, n);
    if (text.size() > max_bytes) return std::nullopt;  // grew while we read
  }
  return text;
}

bool replace_file_atomically(const std::filesystem::path& path, std::string_view contents) {
  const auto replaceable = replaceable_file(path);
  if (!replaceable) return false;
  const auto& file = *replaceable;
  std::error_code error;
  const auto folder = file.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) return false;

  const auto temp = folder / temporary_name(file);
  UniqueFile handle(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) return false;
  const bool written = write_all(handle.get(), contents) && ::FlushFileBuffers(handle.get());
  // Closed here, its outcome checked: a failed close can lose what was written.
  const bool closed = ::CloseHandle(handle.release()) != 0;
  if (!written || !closed || !move_over(temp, file)) {
    ::DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

bool remove_file(const std::filesystem::path& file, std::string* reason) {
  if (::DeleteFileW(file.c_str())) return true;
  if (reason) *reason = error_text(::GetLastError());
  return false;
}

}  // namespace orvalis
