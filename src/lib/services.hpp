// What every handler of the running client reaches: the desktop, the
// settings store, the shared state and the window-state keeper. All of them
// live until the process ends.
#pragma once

#include "lib/app_state.hpp"
#include "lib/desktop.hpp"
#include "lib/settings_store.hpp"
#include "lib/window_state_keeper.hpp"

namespace orvalis {

struct Services {
  Desktop& desktop;
  SettingsStore& settings;
  AppState& state;
  WindowStateKeeper& windows;
};

}  // namespace orvalis
