#include "lib/core/startup_marks.hpp"

#if ORVALIS_STARTUP_MARKS

#include <chrono>
#include <cstdio>

namespace orvalis {

void startup_mark(std::string_view step, std::string_view detail) noexcept {
  // The steady clock is the system's monotonic one, which the bench reads
  // too, so a mark compares with the bench's own moment of launch.
  const auto now =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch());
  std::fprintf(stderr, "orvalis-mark %.4f %.*s%s%.*s\n", now.count(), static_cast<int>(step.size()),
               step.data(), detail.empty() ? "" : " ", static_cast<int>(detail.size()),
               detail.data());
}

}  // namespace orvalis

#endif
