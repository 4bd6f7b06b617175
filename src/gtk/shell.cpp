#include "gtk/shell.hpp"

#include <gtk/gtk.h>
#include <sys/utsname.h>

#include <system_error>

#include "gtk/gobject_ptr.hpp"

namespace orvalis::gtk {

namespace fs = std::filesystem;

namespace {

fs::path downloads_folder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads ? fs::path(downloads) : fs::path(g_get_home_dir()) / "Downloads";
}

Result launch_default_for(const std::string& uri) {
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(error ? error->message : "não foi possível abrir o endereço");
  }
  return {};
}

}  // namespace

UserFolders user_folders(std::string_view app_identifier) {
  return {
      .app = fs::path(g_get_user_config_dir()) / std::string(app_identifier),
      .downloads = downloads_folder(),
      .logs = fs::path(g_get_user_state_dir()) / std::string(app_identifier) / "logs",
  };
}

Result GtkShell::open_url(const std::string& url) { return launch_default_for(url); }

Result GtkShell::open_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  GError* raw = nullptr;
  const GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, &raw));
  if (!uri) {
    GErrorPtr failure(raw);
    return std::unexpected(failure ? failure->message : "pasta inválida");
  }
  return launch_default_for(uri.get());
}

Result GtkShell::set_clipboard_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return std::unexpected("área de transferência indisponível");
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  return {};
}

std::string platform_name() {
  std::string platform = "Linux";
  if (utsname names{}; uname(&names) == 0) {
    platform = std::string(names.sysname) + " " + names.release + " " + names.machine;
  }
  if (GCharPtr name{g_get_os_info(G_OS_INFO_KEY_PRETTY_NAME)}) {
    platform += std::string(" (") + name.get() + ")";
  }
  return platform;
}

}  // namespace orvalis::gtk
