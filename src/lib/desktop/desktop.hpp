// The seam between the client's behaviour and the desktop it runs on, as
// one object: every role a backend implements. Behaviour reaches the event
// loop, windows, menus, the tray, dialogs and the process services only
// through these interfaces; a backend (src/gtk/, src/win32/) implements
// them for real, the unit tests with an in-memory fake.
#pragma once

#include "lib/desktop/dialogs.hpp"
#include "lib/desktop/loop.hpp"
#include "lib/desktop/menus.hpp"
#include "lib/desktop/process.hpp"
#include "lib/desktop/web_windows.hpp"

namespace orvalis {

class Desktop : public EventLoop,
                public WebWindows,
                public Menus,
                public Dialogs,
                public ProcessServices {};

}  // namespace orvalis
