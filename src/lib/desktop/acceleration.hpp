// Which acceleration policy the web views get, from the GL renderer the
// display offers. Compositing on a software renderer costs more time and
// memory than it saves, so a software renderer (or no GL at all) gets the
// policy that never composites; a real GPU keeps the engine's default.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace orvalis {

enum class Acceleration {
  kEngineDefault,  // the engine decides (a real GPU)
  kNever,          // no compositing (a software renderer, or no GL)
};

// Whether a GL_RENDERER string names a software rasteriser.
bool is_software_renderer(std::string_view renderer);

// renderer: the display's GL_RENDERER string, or nullopt when no GL context
// could be made.
Acceleration acceleration_for(std::optional<std::string_view> renderer);

// Whether the devices folder holds a device a GL driver could draw with: a
// DRM render node, or NVIDIA's own control device. Without one every GL
// renderer is a software one, and asking its name would only load the
// whole software driver (and its compiler) into the process.
bool has_gpu_device(const std::filesystem::path& devices);

}  // namespace orvalis
