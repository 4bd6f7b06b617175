// Program versions as the release numbers them: dotted numbers, compared
// number by number, a missing number counting as 0 (1.2 is 1.2.0).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalis::update {

class Version {
 public:
  // One to four numbers of at most 65535 each (what a Windows version block
  // holds), in decimal without leading zeros, joined by dots; nothing else.
  static std::optional<Version> parse(std::string_view text);

  // The numbers, at least three (1.2 is "1.2.0"), trailing zeros after them
  // dropped.
  std::string text() const;

  friend std::strong_ordering operator<=>(const Version&, const Version&) = default;
  friend bool operator==(const Version&, const Version&) = default;

 private:
  std::array<std::uint16_t, 4> parts_{};
};

}  // namespace orvalis::update
