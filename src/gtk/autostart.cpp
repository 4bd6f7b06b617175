#include "gtk/autostart.hpp"

#include "base/files.hpp"
#include "lib/core/config.hpp"

namespace orvalis::gtk {

std::string quote_exec_argument(const std::string& argument) {
  // Inside double quotes, '"', '`', '$' and '\' take a backslash; '%' is a
  // field code and is doubled. The whole value is then a string value, where
  // every backslash is written twice and control characters are escaped.
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (char c : quoted) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\t':
        value += "\\t";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

XdgAutostart::XdgAutostart(std::filesystem::path autostart_folder, std::filesystem::path executable)
    : folder_(std::move(autostart_folder)), executable_(std::move(executable)) {}

std::filesystem::path XdgAutostart::entry_path() const {
  return folder_ / (std::string(config::kAppIdentifier) + ".desktop");
}

std::string XdgAutostart::entry_text() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         std::string(config::kProductName) +
         "\n"
         "Exec=" +
         quote_exec_argument(executable_.string()) +
         " --minimized\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Result XdgAutostart::enable() {
  if (!executable_.is_absolute()) return std::unexpected("caminho do executável desconhecido");
  if (!replace_file_atomically(entry_path(), entry_text())) {
    return std::unexpected(std::string("não foi possível gravar ") + entry_path().string());
  }
  return {};
}

Result XdgAutostart::disable() {
  std::string reason;
  if (!remove_file(entry_path(), &reason)) return std::unexpected(reason);
  return {};
}

}  // namespace orvalis::gtk
