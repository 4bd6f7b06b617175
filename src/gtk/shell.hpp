// What the Linux desktop does for the client: the per-user folders, the
// system's default handler for a URL, the clipboard and the system's name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "lib/core/result.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

// The XDG configuration folder followed by `app_identifier`, the user's
// Downloads folder, and the logs' folder in the XDG state folder.
UserFolders user_folders(std::string_view app_identifier);

class GtkShell final : public Shell {
 public:
  // Hands `url` to the application the desktop has for its scheme; the
  // desktop's error text when there is none or it cannot start.
  Result open_url(const std::string& url) override;
  // Shows `folder` (made when missing) in the file manager.
  Result open_folder(const std::filesystem::path& folder) override;
  // Puts `text` on the clipboard.
  Result set_clipboard_text(const std::string& text) override;
};

// The kernel's name, release and machine, and the distribution's name.
std::string platform_name();

}  // namespace orvalis::gtk
