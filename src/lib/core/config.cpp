/*
 * Builds the default window icon by repeating the four colour bytes over all 1024 pixel bytes.
 */
#include "lib/core/config.hpp"

namespace orvalis::config {

std::array<std::uint8_t, kIconSize * kIconSize * 4> default_window_icon() {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> pixels{};
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = kIconColour[i % 4];
  return pixels;
}

}  // namespace orvalis::config
