// What the Windows shell does for the client: the per-user folders, the
// system's default handler for a URL, the clipboard and the system's name.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/desktop/desktop.hpp"

namespace orvalis::win32 {

// The roaming application-data folder followed by `app_identifier`, and the
// user's Downloads folder.
UserFolders user_folders(std::string_view app_identifier);

class Win32Shell final : public Shell {
 public:
  // Hands `url` to the handler the user's system has for its scheme; the
  // system's error text when there is none or it cannot start.
  Result open_url(const std::string& url) override;
  // Shows `folder` (made when missing) in the file manager.
  Result open_folder(const std::filesystem::path& folder) override;
  // Puts `text` on the clipboard as Unicode text.
  Result set_clipboard_text(const std::string& text) override;
};

// "Windows" with the system's own version numbers.
std::string platform_name();

}  // namespace orvalis::win32
