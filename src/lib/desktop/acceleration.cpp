#include "lib/desktop/acceleration.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

namespace orvalis {

namespace {

// Names that software rasterisers put in their GL_RENDERER string, in lower
// case: Mesa's llvmpipe and softpipe, its older swrast ("Software
// Rasterizer") and SwiftShader.
constexpr std::array<std::string_view, 5> kSoftwareNames{"llvmpipe", "softpipe", "swrast",
                                                         "software rasterizer", "swiftshader"};

}  // namespace

bool is_software_renderer(std::string_view renderer) {
  std::string lower(renderer);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::any_of(
      kSoftwareNames, [&](std::string_view name) { return lower.find(name) != std::string::npos; });
}

Acceleration acceleration_for(std::optional<std::string_view> renderer) {
  // A context that reports no renderer tells nothing about a GPU.
  if (!renderer || renderer->find_first_not_of(" \t") == std::string_view::npos) {
    return Acceleration::kNever;
  }
  return is_software_renderer(*renderer) ? Acceleration::kNever : Acceleration::kEngineDefault;
}

bool has_gpu_device(const std::filesystem::path& devices) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(devices / "dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return std::filesystem::exists(devices / "nvidiactl", error);
}

}  // namespace orvalis
