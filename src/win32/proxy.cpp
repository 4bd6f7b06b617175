#include "win32/proxy.hpp"

// clang-format off
#include "base/win32/windows.hpp"
#include <winhttp.h>
// clang-format on

#include <memory>
#include <optional>

#include "base/win32/text.hpp"
#include "lib/core/url.hpp"
#include "lib/net/routes.hpp"

namespace orvalis::win32 {

namespace {

struct InternetDeleter {
  void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

// WinHTTP hands its strings over to be freed with GlobalFree.
class GlobalText {
 public:
  explicit GlobalText(LPWSTR text = nullptr) : text_(text) {}
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  ~GlobalText() {
    if (text_) GlobalFree(text_);
  }
  std::string utf8() const { return text_ ? narrow(text_) : std::string(); }
  bool empty() const { return !text_ || !*text_; }

 private:
  LPWSTR text_;
};

// The routes of a WinHTTP answer for `host`.
std::vector<std::string> routes_of(DWORD access, const std::string& proxy,
                                   const std::string& bypass, const std::string& host) {
  if (access != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy.empty()) return {"direct://"};
  if (windows_bypass_names(bypass, host)) return {"direct://"};
  return windows_proxy_uris(proxy);
}

// WinHTTP's resolution of a PAC script (found by WPAD or at its address):
// nothing when it gives no answer, with the error in `error`.
std::optional<std::vector<std::string>> resolve(HINTERNET session, const std::wstring& url,
                                                const std::string& host, DWORD flags,
                                                const std::wstring& script, DWORD& error) {
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = flags;
  options.dwAutoDetectFlags = (flags & WINHTTP_AUTOPROXY_AUTO_DETECT)
                                  ? WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A
                                  : 0;
  options.lpszAutoConfigUrl = script.empty() ? nullptr : script.c_str();
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  if (!WinHttpGetProxyForUrl(session, url.c_str(), &options, &info)) {
    error = GetLastError();
    return std::nullopt;
  }
  GlobalText proxy(info.lpszProxy);
  GlobalText bypass(info.lpszProxyBypass);
  return routes_of(info.dwAccessType, proxy.utf8(), bypass.utf8(), host);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> system_proxy_for(const std::string& url) {
  const auto parsed = Url::parse(url);
  const std::string host = parsed ? std::string(parsed->hostname()) : std::string();
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config)) return std::vector<std::string>{"direct://"};
  GlobalText script(config.lpszAutoConfigUrl);
  GlobalText manual(config.lpszProxy);
  GlobalText bypass(config.lpszProxyBypass);
  const std::wstring wide_url = widen(url);
  if (config.fAutoDetect || !script.empty()) {
    Internet session(WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::unexpected("WinHTTP indisponível: " + error_text(GetLastError()));
    // A script server that answers slowly is cut short where WinHTTP allows
    // it; one that never answers is the caller's deadline's to bound.
    (void)WinHttpSetTimeouts(session.get(), 2000, 2000, 2000, 2000);
    DWORD error = 0;
    if (config.fAutoDetect) {
      // Detection that finds nothing is the usual case at home: the other
      // settings then apply.
      if (auto found =
              resolve(session.get(), wide_url, host, WINHTTP_AUTOPROXY_AUTO_DETECT, {}, error)) {
        return *found;
      }
    }
    if (!script.empty()) {
      if (auto found = resolve(session.get(), wide_url, host, WINHTTP_AUTOPROXY_CONFIG_URL,
                               widen(script.utf8()), error)) {
        return *found;
      }
      return std::unexpected("o script PAC não deu resposta (erro " + std::to_string(error) + ")");
    }
  }
  if (manual.empty()) return std::vector<std::string>{"direct://"};
  return routes_of(WINHTTP_ACCESS_TYPE_NAMED_PROXY, manual.utf8(), bypass.utf8(), host);
}

}  // namespace orvalis::win32
