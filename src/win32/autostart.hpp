// Start with Windows, hidden in the tray: the per-user Run value that runs
// the program with --minimized, and beside it the value that marks the entry
// enabled in the system's list of start-up programs.
#pragma once

#include <filesystem>
#include <string>

#include "lib/desktop/desktop.hpp"

namespace orvalis::win32 {

inline constexpr wchar_t kRunKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kStartupApprovedKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

class RunKeyAutostart final : public AutostartRegistrar {
 public:
  // `name` names both values (the product name); `executable` is the full
  // path of the running program.
  RunKeyAutostart(std::wstring name, std::filesystem::path executable);

  // Writes the Run value and, when its key exists, the approval value.
  Result write_entry();
  // Deletes both values; fails when there was no Run value to delete.
  Result remove_entry();

  // The same, with a failure logged.
  void enable() override;
  // Nothing to do when there is no Run value.
  void disable() override;

  // The Run value's data: the quoted path, a blank, --minimized.
  std::wstring command() const;

 private:
  std::wstring name_;
  std::filesystem::path executable_;
};

// The full path of the running program.
std::filesystem::path executable_path();

}  // namespace orvalis::win32
