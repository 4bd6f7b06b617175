#include "win32/autostart.hpp"

#include <array>

#include "base/log.hpp"
#include "base/win32/handles.hpp"
#include "base/win32/text.hpp"

namespace orvalis::win32 {

namespace {

// Enabled, in the approval value's own format: 0x02 and eleven zero bytes.
constexpr std::array<BYTE, 12> kEnabled{0x02};

// Opens an existing key and never creates one. Registry calls return their error code directly
// instead of setting the last error, so the status itself is turned into text.
std::expected<UniqueKey, std::string> open_for_values(const wchar_t* path) {
  HKEY key = nullptr;
  const LSTATUS status = ::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_SET_VALUE, &key);
  if (status != ERROR_SUCCESS) return std::unexpected(error_text(static_cast<DWORD>(status)));
  return UniqueKey(key);
}

}  // namespace

RunKeyAutostart::RunKeyAutostart(std::wstring name, std::filesystem::path executable)
    : name_(std::move(name)), executable_(std::move(executable)) {}

// The quotes keep a path with blanks together as one argument.
std::wstring RunKeyAutostart::command() const {
  return L"\"" + executable_.wstring() + L"\" --minimized";
}

Result RunKeyAutostart::write_entry() {
  auto run = open_for_values(kRunKey);
  if (!run) return std::unexpected(run.error());
  const auto data = command();
  LSTATUS status = ::RegSetValueExW(run->get(), name_.c_str(), 0, REG_SZ,
                                    reinterpret_cast<const BYTE*>(data.c_str()),
                                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return std::unexpected(error_text(static_cast<DWORD>(status)));

  // Older systems have no list of start-up programs: nothing to mark there.
  auto approved = open_for_values(kStartupApprovedKey);
  if (!approved) return {};
  status = ::RegSetValueExW(approved->get(), name_.c_str(), 0, REG_BINARY, kEnabled.data(),
                            static_cast<DWORD>(kEnabled.size()));
  if (status != ERROR_SUCCESS) return std::unexpected(error_text(static_cast<DWORD>(status)));
  return {};
}

Result RunKeyAutostart::remove_entry() {
  auto run = open_for_values(kRunKey);
  if (!run) return std::unexpected(run.error());
  const LSTATUS status = ::RegDeleteValueW(run->get(), name_.c_str());
  // The approval value goes with the entry it approves, if there is one.
  if (auto approved = open_for_values(kStartupApprovedKey)) {
    ::RegDeleteValueW(approved->get(), name_.c_str());
  }
  if (status != ERROR_SUCCESS) return std::unexpected(error_text(static_cast<DWORD>(status)));
  return {};
}

void RunKeyAutostart::enable() {
  if (auto written = write_entry(); !written) {
    log::write("início com o sistema não registrado: " + written.error());
  }
}

void RunKeyAutostart::disable() {
  const LSTATUS there = ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str(), RRF_RT_ANY,
                                       nullptr, nullptr, nullptr);
  if (there == ERROR_FILE_NOT_FOUND) return;
  if (auto removed = remove_entry(); !removed) {
    log::write("início com o sistema não removido: " + removed.error());
  }
}

std::filesystem::path executable_path() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    // A path that does not fit returns the full buffer size, so only a smaller length is a
    // complete path. The buffer grows from 260 to 520, 1040 and so on; a failed call gives an
    // empty path.
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // truncated: a longer path
  }
}

}  // namespace orvalis::win32
