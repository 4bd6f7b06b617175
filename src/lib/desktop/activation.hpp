// What a later launch hands over to the running instance: its working
// folder, arguments and activation token, as one line of JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/desktop/desktop.hpp"

namespace orvalis {

std::string encode_activation(const Activation& activation);
// Nothing for text that is not such a record.
std::optional<Activation> decode_activation(std::string_view text);

}  // namespace orvalis
