/*
 * Builds the one Release of this program from the build's macros, on the first call and once even
 * when threads race for it; later calls return the same object.
 */
#include "lib/update/release.hpp"

#include <cstdlib>

#include "lib/update/manifest.hpp"
#include "orvalis/build_config.hpp"

namespace orvalis::update {

const Release& this_release() {
  static const Release release = [] {
    Release built;
    const auto running = Version::parse(ORVALIS_VERSION);
    // The build checks both values; a build that differs is broken.
    if (!running) std::abort();
    built.running = *running;
    built.service_host = ORVALIS_SERVICE_HOST;
    built.feed = ORVALIS_UPDATE_FEED;
    constexpr std::string_view key = ORVALIS_UPDATE_PUBLIC_KEY;
    // An empty key leaves `key` unset, which prepare_update answers with no_release_key.
    if (!key.empty()) {
      built.key = release_key_from_base64(key);
      if (!built.key) std::abort();
    }
    return built;
  }();
  return release;
}

}  // namespace orvalis::update
