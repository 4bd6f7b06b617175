// Message boxes and questions on Windows, neither blocking its caller.
#pragma once

#include <functional>
#include <string_view>

#include "lib/desktop/desktop.hpp"

namespace orvalis::win32 {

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
