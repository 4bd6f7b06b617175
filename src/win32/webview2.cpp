/*
 * Locates the WebView2 loader DLL, turns its exported function into a callable and builds the
 * options object given to that call. The path from loader_beside_program suits
 * load_environment_factory, whose result is then called with what make_environment_options
 * returns. Strings cross the COM boundary in COM task memory: copy_out allocates them for a
 * caller, and take_string frees those it receives.
 */
#include "win32/webview2.hpp"

#include <atomic>
#include <cstring>
#include <cwchar>

#include "base/win32/text.hpp"

namespace orvalis::win32 {

// Takes ownership of `text`: it is copied and then freed, so the caller must not use the pointer
// again. Null gives an empty string.
std::wstring take_string(LPWSTR text) {
  std::wstring result = text ? text : L"";
  ::CoTaskMemFree(text);
  return result;
}

namespace {

// The runtime version the SDK's header was made for.
constexpr wchar_t kTargetBrowserVersion[] = L"131.0.2903.40";

HRESULT copy_out(const std::wstring& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  // Counts the terminator too: "pt-BR" has 5 characters, so (5 + 1) * 2 = 12 bytes. The receiver
  // releases the block with CoTaskMemFree.
  const auto bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, value.c_str(), bytes);
  return S_OK;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // COM: deleted by its own Release
class EnvironmentOptions final : public Unknown<ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions() : Unknown(IID_ICoreWebView2EnvironmentOptions) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null clears the value, since a std::wstring must not be assigned from a null pointer.
    arguments_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    version_ = value ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override {
    single_sign_on_ = value;
    return S_OK;
  }

 private:
  ~EnvironmentOptions() override = default;
  std::wstring arguments_;
  std::wstring language_ = L"pt-BR";
  std::wstring version_ = kTargetBrowserVersion;
  BOOL single_sign_on_ = FALSE;
};
#pragma GCC diagnostic pop

}  // namespace

Com<ICoreWebView2EnvironmentOptions> make_environment_options() {
  Com<ICoreWebView2EnvironmentOptions> options;
  *options.put() = new EnvironmentOptions();
  return options;
}

std::filesystem::path loader_beside_program() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"WebView2Loader.dll";
    // When the buffer is too small the call returns the buffer's size, so only a smaller length
    // means the whole path fitted. A length of 260 in a buffer of 260 is a cut path, and the next
    // try uses 520.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return std::filesystem::path(path).parent_path() / L"WebView2Loader.dll";
}

std::expected<CreateEnvironment, std::string> load_environment_factory(
    const std::filesystem::path& dll) {
  // By its full path, and its own dependencies from the system folder only.
  HMODULE module = ::LoadLibraryExW(
      dll.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) return std::unexpected(error_text(::GetLastError()));
  using Function =
      HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  const auto function = reinterpret_cast<Function>(reinterpret_cast<void*>(
      ::GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  // GetLastError is read at once, before another system call can replace the code.
  if (!function) return std::unexpected(error_text(::GetLastError()));
  // The module stays loaded for the life of the process.
  return CreateEnvironment(function);
}

}  // namespace orvalis::win32
