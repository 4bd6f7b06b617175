/*
 * Builds GTK message dialogs, shows them and returns at once, so an answer arrives later through
 * the dialog's "response" signal. Each dialog is destroyed by its own response handler. The
 * callback of a question lives on the heap and belongs to the signal connection, which deletes it
 * when it is torn down.
 */
#include "gtk/dialogs.hpp"

namespace orvalis::gtk {

void show_message(const MessageBox& message) {
  const auto type = message.kind == MessageKind::kError     ? GTK_MESSAGE_ERROR
                    : message.kind == MessageKind::kWarning ? GTK_MESSAGE_WARNING
                                                            : GTK_MESSAGE_INFO;
  // The text is passed as an argument of "%s", so a percent sign in it is shown as it stands and
  // not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_OK, "%s", message.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

void ask(GtkWindow* parent, const Question& question, std::function<void(bool)> answered) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                             GTK_BUTTONS_NONE, "%s", question.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  gtk_window_set_modal(GTK_WINDOW(dialog), FALSE);
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.no.c_str(), GTK_RESPONSE_REJECT,
                         question.yes.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  // Pressing Enter straight away answers no.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  // Any response, closing the dialog included, answers once.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
        const auto* callback = static_cast<std::function<void(bool)>*>(data);
        // Closing the window gives GTK_RESPONSE_DELETE_EVENT, which is not ACCEPT and so counts as
        // no.
        const bool yes = response == GTK_RESPONSE_ACCEPT;
        // Destroying the dialog takes down the connection that owns *callback, so the call below
        // uses a copy that does not depend on it.
        const auto answer = *callback;
        gtk_widget_destroy(GTK_WIDGET(self));
        if (answer) answer(yes);
      }),
      new std::function<void(bool)>(std::move(answered)),
      +[](gpointer data, GClosure*) { delete static_cast<std::function<void(bool)>*>(data); },
      G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

}  // namespace orvalis::gtk
