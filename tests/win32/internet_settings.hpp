// The user's Internet settings as Windows' Internet Options keep them, for
// the tests: the binary value DefaultConnectionSettings, the one WinHTTP
// reads for the current user.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/win32/windows.hpp"

namespace orvalis::win32::test {

struct InternetSettings {
  static constexpr DWORD kDirect = 0x01, kManual = 0x02, kScript = 0x04, kDetect = 0x08;
  DWORD flags = kDirect;
  std::string proxy = {};
  std::string bypass = {};
  std::string script = {};  // the PAC address
};

inline constexpr wchar_t kConnectionsKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// The version 0x46 layout: version, a change counter, the flags, then the
// proxy, the bypass list and the PAC address, each an ANSI text after its
// length, then 32 bytes of zeros.
inline bool write_internet_settings(const InternetSettings& settings) {
  static DWORD counter = 1;
  std::vector<std::uint8_t> data;
  const auto put = [&data](DWORD value) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto put_text = [&](const std::string& text) {
    put(static_cast<DWORD>(text.size()));
    data.insert(data.end(), text.begin(), text.end());
  };
  put(0x46);
  put(++counter);
  put(settings.flags);
  put_text(settings.proxy);
  put_text(settings.bypass);
  put_text(settings.script);
  data.resize(data.size() + 32, 0);
  HKEY key = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, kConnectionsKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const bool written =
      ::RegSetValueExW(key, L"DefaultConnectionSettings", 0, REG_BINARY, data.data(),
                       static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
  ::RegCloseKey(key);
  return written;
}

// Back to what a fresh prefix has: no value at all.
inline void remove_internet_settings() {
  (void)::RegDeleteKeyValueW(HKEY_CURRENT_USER, kConnectionsKey, L"DefaultConnectionSettings");
}

}  // namespace orvalis::win32::test
