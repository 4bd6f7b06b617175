// What this build knows of its releases: its own version, the service's
// host, the feed's address and the release key, from the build's
// configuration.
#pragma once

#include <optional>
#include <string>

#include "base/crypto.hpp"
#include "lib/update/version.hpp"

namespace orvalis::update {

struct Release {
  Version running;
  std::string service_host;
  std::string feed;
  std::optional<P256PublicKey> key;  // none: this build takes no update
};

const Release& this_release();

}  // namespace orvalis::update
