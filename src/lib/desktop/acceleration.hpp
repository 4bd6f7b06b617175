// Which acceleration policy the web views get, from the GL renderer the
// display offers. Compositing on a software renderer costs more time and
// memory than it saves, so a software renderer (or no GL at all) gets the
// policy that never composites; a real GPU keeps the engine's default.
#pragma once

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

}  // namespace orvalis
