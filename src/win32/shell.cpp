/*
 * Answers what the client asks of Windows: the user's folders, the opening of a URL or a folder,
 * the clipboard and the system's version. No state is kept from one call to the next. Opening goes
 * through ShellExecuteExW while a local object holds COM on the thread, and a failure travels back
 * to the caller as the text of GetLastError.
 */
#include "win32/shell.hpp"

#include "base/win32/windows.hpp"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <system_error>

#include "base/win32/text.hpp"

namespace orvalis::win32 {

namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  wchar_t* path = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  // Owned before the result is tested: the buffer is the caller's to free with CoTaskMemFree
  // whether the call succeeded or not.
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(path, &::CoTaskMemFree);
  if (FAILED(result) || !path) return std::nullopt;
  return std::filesystem::path(path);
}

// Initialises COM on the calling thread for as long as it lives, where the
// thread has not chosen otherwise already.
class ComApartment {
 public:
  // S_FALSE, for a thread already in this kind of apartment, counts as success and must be paired
  // with CoUninitialize too; RPC_E_CHANGED_MODE is a failure and leaves nothing to undo.
  ComApartment()
      : initialised_(SUCCEEDED(
            ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialised_) ::CoUninitialize();
  }

 private:
  bool initialised_;
};

}  // namespace

// A folder Windows cannot name leaves its field untouched, so callers may get a partial answer.
// With "a.b", app is the roaming folder plus a.b and logs the local folder plus a.b\logs.
UserFolders user_folders(std::string_view app_identifier) {
  UserFolders folders;
  if (auto roaming = known_folder(FOLDERID_RoamingAppData)) {
    folders.app = *roaming / widen(app_identifier);
  }
  if (auto local = known_folder(FOLDERID_LocalAppData)) {
    folders.logs = *local / widen(app_identifier) / L"logs";
  }
  if (auto downloads = known_folder(FOLDERID_Downloads)) {
    folders.downloads = *downloads;
  } else if (auto profile = known_folder(FOLDERID_Profile)) {
    folders.downloads = *profile / L"Downloads";
  }
  return folders;
}

Result Win32Shell::open_url(const std::string& url) {
  const ComApartment com;
  const auto target = widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No dialog of the shell's own on failure (the caller decides what the
  // user sees), and the hand-over is complete when the call returns.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return std::unexpected(error_text(::GetLastError()));
  return {};
}

Result Win32Shell::open_folder(const std::filesystem::path& folder) {
  // The error_code overload does not throw; its value is not read, and the result returned is that
  // of the shell call alone.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const ComApartment com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"explore";
  info.lpFile = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return std::unexpected(error_text(::GetLastError()));
  return {};
}

Result Win32Shell::set_clipboard_text(const std::string& text) {
  const auto wide = widen(text);
  // The terminator goes along, since CF_UNICODETEXT ends at a null: "abc" takes (3 + 1) * 2 = 8
  // bytes.
  const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!memory) return std::unexpected(error_text(::GetLastError()));
  if (void* target = ::GlobalLock(memory)) {
    std::memcpy(target, wide.c_str(), bytes);
    ::GlobalUnlock(memory);
  }
  if (!::OpenClipboard(nullptr)) {
    const auto failure = error_text(::GetLastError());
    ::GlobalFree(memory);
    return std::unexpected(failure);
  }
  ::EmptyClipboard();
  // Once set, the memory is the clipboard's.
  const bool set = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  const DWORD failure = set ? 0 : ::GetLastError();
  ::CloseClipboard();
  if (!set) {
    ::GlobalFree(memory);
    return std::unexpected(error_text(failure));
  }
  return {};
}

std::string platform_name() {
  // The version as the system has it: GetVersionEx answers what the
  // program's manifest declares.
  using RtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto get = ntdll ? reinterpret_cast<RtlGetVersion>(
                               reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")))
                         : nullptr;
  // RtlGetVersion returns an NTSTATUS, where 0 is success; without an answer the name carries no
  // numbers.
  if (!get || get(&version) != 0) return "Windows";
  return "Windows " + std::to_string(version.dwMajorVersion) + "." +
         std::to_string(version.dwMinorVersion) + "." + std::to_string(version.dwBuildNumber);
}

}  // namespace orvalis::win32
