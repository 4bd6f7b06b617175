// The two settings records that the writer of the settings file saves in
// turn, and that the test looks for after ending it: one small, one large,
// so that a write takes long enough to be cut.
#pragma once

#include <array>
#include <string>

#include "lib/store/settings.hpp"

namespace orvalis::win32 {

inline std::array<Settings, 2> settings_records() {
  Settings small;
  small.iniciar_com_windows = true;
  small.pagina_inicial = "/mosaico";
  small.zoom = 1.25;
  Settings large;
  large.pagina_inicial = "/" + std::string(100, 'b');
  large.silencio_inicio = std::string(64 * 1024, 'x');
  return {small, large};
}

}  // namespace orvalis::win32
