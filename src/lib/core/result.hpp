// The outcome of an operation that reports only an error text.
#pragma once

#include <expected>
#include <string>

namespace orvalis {

// An error text from the desktop, for the few callers that report one.
using Result = std::expected<void, std::string>;

}  // namespace orvalis
