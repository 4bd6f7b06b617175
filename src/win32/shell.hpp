// What the Windows shell does for the client: the per-user folders, the
// system's default handler for a URL, and message boxes that do not block.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "lib/desktop/desktop.hpp"

namespace orvalis::win32 {

// The roaming application-data folder followed by `app_identifier`, and the
// user's Downloads folder.
UserFolders user_folders(std::string_view app_identifier);

// Hands `url` to the handler the user's system has for its scheme; the
// system's error text when there is none or it cannot start.
Result open_url(const std::string& url);

// Shows `folder` (made when missing) in the file manager.
Result open_folder(const std::filesystem::path& folder);

// Puts `text` on the clipboard as Unicode text.
Result set_clipboard_text(const std::string& text);

// "Windows" with the system's own version numbers.
std::string platform_name();

// Shows a message box with one OK button on a thread of its own and returns
// at once; the box goes when the user answers it. An empty title takes
// `default_title`.
void show_message(const MessageBox& message, std::string_view default_title);

// Asks `question` on a thread of its own and returns at once: a task dialog
// with its two answers as buttons where the common controls offer one, a
// yes/no message box otherwise. `answered` runs on that thread, with true
// for `yes`.
void ask(const Question& question, std::function<void(bool yes)> answered);

}  // namespace orvalis::win32
