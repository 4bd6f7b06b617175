// Timing marks on the steps of start-up, for the performance bench: each
// mark is a line "orvalis-mark <seconds on the steady clock> <step>" on
// stderr. Only a build configured with ORVALIS_STARTUP_MARKS writes them;
// in every other build a mark is nothing at all.
#pragma once

#include <string_view>

#include "orvalis/build_config.hpp"

namespace orvalis {

#if ORVALIS_STARTUP_MARKS
void startup_mark(std::string_view step, std::string_view detail = {}) noexcept;
#else
inline void startup_mark(std::string_view, std::string_view = {}) noexcept {}
#endif

}  // namespace orvalis
