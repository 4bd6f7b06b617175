// What every handler of the running client reaches: the desktop, the
// settings store, the shared state and the window-state keeper. All of them
// live until the process ends.
#pragma once

#include "lib/app/app_state.hpp"
#include "lib/desktop/desktop.hpp"
#include "lib/store/settings_store.hpp"
#include "lib/store/window_state_keeper.hpp"

namespace orvalis {

struct Services {
  Desktop& desktop;
  SettingsStore& settings;
  AppState& state;
  WindowStateKeeper& windows;
};

}  // namespace orvalis
