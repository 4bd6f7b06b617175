// Message boxes and questions on GTK, neither blocking its caller.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

// A message with one OK button; it goes when the user answers it.
void show_message(const MessageBox& message);

// Asks `question` over `parent` (none: over no window); `answered` runs
// once on the UI thread, with true for `yes` and false for any other
// answer, closing the dialog included.
void ask(GtkWindow* parent, const Question& question, std::function<void(bool)> answered);

}  // namespace orvalis::gtk
