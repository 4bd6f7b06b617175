#include "lib/pages/page_script.hpp"

#include <nlohmann/json.hpp>

#include "lib/core/config.hpp"

namespace orvalis {

namespace {

// HOST and VERSION are filled in below, from the build's configuration: HOST
// is the link policy's service host, which a link leaves the service for
// when its host (and port) differs from it.
constexpr std::string_view kScript = R"JS((function () {
  var HOST = __HOST__;
  var SELECTOR = "a[target='_blank'], a[target=_blank]";
  try {
    window.__ORVALIS_DESKTOP__ = { platform: "windows", version: __VERSION__ };
  } catch (e) {}
  function externo(u) {
    var url;
    try {
      url = new URL(u, window.location.href);
    } catch (e) {
      return false;
    }
    return url.host !== HOST;
  }
  var builtin = window.open;
  window.open = function (url) {
    if (url !== undefined && url !== null && String(url) !== "" && externo(url)) {
      window.location.href = new URL(url, window.location.href).href;
      return null;
    }
    try {
      return builtin.apply(window, arguments);
    } catch (e) {
      return null;
    }
  };
  document.addEventListener(
    "click",
    function (event) {
      var target = event.target;
      var link = target && target.closest ? target.closest(SELECTOR) : null;
      if (!link || !link.href || !externo(link.href)) return;
      event.preventDefault();
      window.location.href = link.href;
    },
    true
  );
})();
)JS";

}  // namespace

std::string page_script() {
  std::string script(kScript);
  const auto fill = [&script](std::string_view name, std::string_view value) {
    script.replace(script.find(name), name.size(), nlohmann::json(std::string(value)).dump());
  };
  fill("__HOST__", config::kLinkServiceHost);
  fill("__VERSION__", config::kVersion);
  return script;
}

}  // namespace orvalis
