// The tray icon and its menu: the entries and their marks, the icon built at
// set-up, and the two listeners behind it.
#pragma once

#include <string_view>
#include <vector>

#include "lib/app/services.hpp"
#include "lib/store/settings.hpp"

namespace orvalis {

inline constexpr std::string_view kTrayId = "orvalis";

inline constexpr std::string_view kTrayOpen = "tray_abrir";
inline constexpr std::string_view kTrayMosaic = "tray_mosaico";
inline constexpr std::string_view kTrayFullscreen = "tray_full";
inline constexpr std::string_view kTrayMute = "tray_mute";
inline constexpr std::string_view kTrayAutostart = "tray_auto";
inline constexpr std::string_view kTrayQuit = "tray_sair";

// The eight entries, top to bottom; the two switches marked from `settings`.
std::vector<MenuItem> tray_menu(const Settings& settings);

// The application's default window icon, as the tray shows it.
IconImage default_tray_icon();

// Makes the tray (identifier, icon, tooltip, menu, both listeners), keeps it
// and its two check items in the shared state. Fails when the icon is
// missing or the desktop cannot make the tray.
Result install_tray(Services& services, const Settings& settings, IconImage icon);

// The tray menu's listener: the six tray identifiers, nothing else.
void handle_tray_menu_event(Services& services, std::string_view id);

// The tray icon's pointer listener: the release of a left click shows the
// main window; every other event is ignored.
void handle_tray_icon_event(Desktop& desktop, AppState& state, const PointerEvent& event);

}  // namespace orvalis
