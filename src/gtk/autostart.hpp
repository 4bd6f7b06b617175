// Start with the system on a Linux desktop: an XDG autostart entry that runs
// the executable hidden in the tray.
#pragma once

#include <filesystem>
#include <string>

#include "lib/core/result.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

class XdgAutostart final : public AutostartRegistrar {
 public:
  // `autostart_folder` is $XDG_CONFIG_HOME/autostart; `executable` the
  // absolute path of the running program.
  XdgAutostart(std::filesystem::path autostart_folder, std::filesystem::path executable);

  // The registration's own outcomes, which enable and disable log when
  // they fail.
  Result write_entry();
  // Fails when there is no entry to remove.
  Result remove_entry();

  void enable() override;
  // Nothing to do when there is no entry.
  void disable() override;

  std::filesystem::path entry_path() const;
  // The entry's text for this executable.
  std::string entry_text() const;

 private:
  std::filesystem::path folder_;
  std::filesystem::path executable_;
};

// One argument of an Exec key: quoted and escaped by the Desktop Entry rules.
std::string quote_exec_argument(const std::string& argument);

// The full path of the running program; empty when the system does not say.
std::filesystem::path executable_path();

}  // namespace orvalis::gtk
