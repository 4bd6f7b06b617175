#include "win32/install.hpp"

#include <optional>
#include <system_error>

#include "base/win32/text.hpp"
#include "lib/core/config.hpp"

namespace orvalis::win32 {

namespace {

std::optional<std::wstring> machine_value(const wchar_t* name) {
  const auto key = machine_install_key();
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
  DWORD size = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, kFlags, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, kFlags, nullptr, value.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(value.find(L'\0'));
  return value;
}

}  // namespace

std::wstring machine_install_key() { return L"SOFTWARE\\" + widen(config::kProductName); }

bool installed_for_the_machine(const std::filesystem::path& folder) {
  if (machine_value(kInstalledByValue) != kMachineInstaller) return false;
  auto recorded = machine_value(kInstallFolderValue);
  if (!recorded) return false;
  // The package writes the folder with a trailing separator, which the
  // file calls below refuse.
  while (recorded->size() > 3 && (recorded->back() == L'\\' || recorded->back() == L'/')) {
    recorded->pop_back();
  }
  if (recorded->empty()) return false;
  // The same folder on disk, however its path is spelt (case, a short name).
  std::error_code error;
  return std::filesystem::equivalent(folder, std::filesystem::path(*recorded), error);
}

}  // namespace orvalis::win32
