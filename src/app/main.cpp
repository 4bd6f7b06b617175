// Entry point: runs the client on the platform's desktop, the Win32 one on
// Windows, the GTK + WebKitGTK one elsewhere.
#include <string>
#include <vector>

#include "lib/app/startup.hpp"
#include "lib/core/startup_marks.hpp"

#ifdef _WIN32

#include "base/win32/text.hpp"
#include "win32/desktop.hpp"
#include "win32/updates.hpp"

int main() {
  // The command line as Windows holds it, in UTF-16, not the code page's.
  const auto args = orvalis::win32::command_line_arguments();
  // The engine's loader beside the program; without it, creating the
  // environment fails as it does without a runtime.
  auto factory = orvalis::win32::load_environment_factory(orvalis::win32::loader_beside_program());
  orvalis::win32::Win32Desktop desktop(
      factory ? std::move(*factory)
              : orvalis::win32::CreateEnvironment(
                    [](PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*) {
                      return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
                    }));
  auto options = orvalis::product_options(desktop);
  options.updates = orvalis::win32::update_platform();
  options.installed_for_the_machine = orvalis::win32::machine_install();
  return orvalis::run_client(desktop, args, options);
}

#else

#include "gtk/desktop.hpp"

int main(int argc, char** argv) {
  orvalis::startup_mark("main");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  orvalis::gtk::GtkDesktop desktop(argc, argv);
  return orvalis::run_client(desktop, args, orvalis::product_options(desktop));
}

#endif
