// The running client's services over a fake desktop and a fresh per-user
// folder, for the tests of every handler.
#pragma once

#include "lib/app/app_state.hpp"
#include "lib/app/services.hpp"
#include "lib/store/settings_store.hpp"
#include "lib/store/window_state_keeper.hpp"
#include "support/fake_desktop.hpp"
#include "support/temp_folder.hpp"

namespace orvalis::testing {

struct ClientFixture {
  TempFolder temp;
  FakeDesktop desktop;
  SettingsStore store{temp.path() / "settings.json"};
  AppState state;
  WindowStateKeeper windows{temp.path() / ".window-state.json"};
  Services services{desktop, store, state, windows};
};

}  // namespace orvalis::testing
