#include "gtk/proxy.hpp"

#include <gio/gio.h>

#include "gtk/gobject_ptr.hpp"

namespace orvalis::gtk {

std::expected<std::vector<std::string>, std::string> system_proxy_for(const std::string& url) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  GError* raw = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &raw);
  if (!proxies) {
    GErrorPtr error(raw);
    return std::unexpected(error ? std::string(error->message) : "sem resposta do resolvedor");
  }
  std::vector<std::string> answer;
  for (gchar** proxy = proxies; *proxy; ++proxy) answer.emplace_back(*proxy);
  g_strfreev(proxies);
  return answer;
}

}  // namespace orvalis::gtk
