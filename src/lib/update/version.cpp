/*
 * Reads dotted versions strictly and writes them back in a short form. parse takes one part per
 * turn and gives up at the first fault, so no half-read version gets out.
 */
#include "lib/update/version.hpp"

#include <cstddef>

namespace orvalis::update {

std::optional<Version> Version::parse(std::string_view text) {
  Version version;
  std::size_t count = 0;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    // Five digits at most keep the value under 100000, so the sum below cannot overflow before the
    // 65535 test.
    if (part.empty() || part.size() > 5 || count == version.parts_.size()) return std::nullopt;
    // "0" passes but "01" does not, so a number has one spelling.
    if (part.size() > 1 && part[0] == '0') return std::nullopt;
    std::uint32_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    version.parts_[count++] = static_cast<std::uint16_t>(value);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return version;
}

std::string Version::text() const {
  std::size_t shown = parts_.size();
  while (shown > 3 && parts_[shown - 1] == 0) --shown;
  std::string out = std::to_string(parts_[0]);
  for (std::size_t i = 1; i < shown; ++i) out += "." + std::to_string(parts_[i]);
  return out;
}

}  // namespace orvalis::update
