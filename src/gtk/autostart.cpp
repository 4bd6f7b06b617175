/*
 * Keeps a desktop entry in the autostart folder in step with whether the program should start at
 * login. enable and disable wrap write_entry and remove_entry and turn a failure into a log line,
 * so callers who need the outcome call the inner pair. entry_path names the file for both, and
 * entry_text builds its content, passing the executable's path through quote_exec_argument.
 */
#include "gtk/autostart.hpp"

#include <filesystem>
#include <system_error>

#include "base/files.hpp"
#include "base/log.hpp"
#include "lib/core/config.hpp"

namespace orvalis::gtk {

std::string quote_exec_argument(const std::string& argument) {
  // Inside double quotes, '"', '`', '$' and '\' take a backslash; '%' is a
  // field code and is doubled. The whole value is then a string value, where
  // every backslash is written twice and control characters are escaped.
  std::string quoted = "\"";
  // The two passes must run in this order, since the second also doubles the backslashes added by
  // the first. For a$b the first pass gives "a\$b" and the second "a\\$b"; a lone backslash ends
  // up as four.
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

Result XdgAutostart::write_entry() {
  // An empty path, which executable_path returns on failure, is not absolute either, so no entry
  // is written for it.
  if (!executable_.is_absolute()) return std::unexpected("caminho do executável desconhecido");
  if (!replace_file_atomically(entry_path(), entry_text())) {
    return std::unexpected(std::string("não foi possível gravar ") + entry_path().string());
  }
  return {};
}

Result XdgAutostart::remove_entry() {
  std::string reason;
  if (!remove_file(entry_path(), &reason)) return std::unexpected(reason);
  return {};
}

void XdgAutostart::enable() {
  if (auto written = write_entry(); !written) {
    log::write("início com o sistema não registrado: " + written.error());
  }
}

void XdgAutostart::disable() {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link still counts as an entry and is
  // removed. Any status other than not_found goes on to remove_entry, whose failure is logged.
  if (std::filesystem::symlink_status(entry_path(), error).type() ==
      std::filesystem::file_type::not_found) {
    return;
  }
  if (auto removed = remove_entry(); !removed) {
    log::write("início com o sistema não removido: " + removed.error());
  }
}

std::filesystem::path executable_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

}  // namespace orvalis::gtk
