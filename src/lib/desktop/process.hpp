// Process-wide services: one instance per session, start with the system,
// the per-user folders, the shell (URLs, folders, clipboard), keep-awake,
// the policies and the system's proxy answer.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/core/result.hpp"
#include "lib/desktop/policy_source.hpp"

namespace orvalis {

// Start with the system, hidden in the tray.
class AutostartRegistrar {
 public:
  virtual ~AutostartRegistrar() = default;
  // A registration that cannot be written or removed is logged by the
  // backend; the client goes on as it was.
  virtual void enable() = 0;
  virtual void disable() = 0;
};

// What the system's shell does for the client: hands an address or a folder
// to the program the user has for it, and holds the clipboard.
class Shell {
 public:
  virtual ~Shell() = default;
  // Hands a URL to the system's default handler.
  virtual Result open_url(const std::string& url) = 0;
  // Shows `folder` in the system's file manager.
  virtual Result open_folder(const std::filesystem::path& folder) = 0;
  // Puts `text` on the system's clipboard.
  virtual Result set_clipboard_text(const std::string& text) = 0;
};

// What a later launch hands to the running instance.
struct Activation {
  std::string cwd;
  std::vector<std::string> args;
  // The launcher's activation token (Wayland's xdg-activation, or the
  // startup notification id of X11 launchers); empty when it gave none. The
  // running instance spends it to bring its window forward.
  std::string token = {};
};

// One running instance per user session.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // True in the running instance, false in a later launch.
  virtual bool primary() const = 0;
  // A later launch: hands its working directory and arguments over. False
  // when the running instance cannot be reached.
  virtual bool hand_over(const Activation& activation) = 0;
};

struct UserFolders {
  // The per-user application folder (settings and window state); nothing
  // when it cannot be determined.
  std::optional<std::filesystem::path> app;
  std::filesystem::path downloads;
  // The folder of the client's log; nothing when it cannot be determined.
  std::optional<std::filesystem::path> logs = {};
};

// What the client runs on, as support needs to know it.
struct RuntimeInfo {
  std::string platform;  // the system and its version
  std::string engine;    // the web engine and its version
  bool sandboxed;        // web content runs in the engine's sandbox
};

// What the process gets from the system besides its windows.
class ProcessServices {
 public:
  virtual ~ProcessServices() = default;
  // Usable before the loop runs (from the thread that will run it).
  virtual std::expected<std::unique_ptr<InstanceGuard>, std::string> acquire_instance(
      std::string_view id) = 0;
  virtual UserFolders user_folders() = 0;
  virtual AutostartRegistrar& autostart() = 0;
  virtual Shell& shell() = 0;
  // Known once the loop runs.
  virtual RuntimeInfo runtime_info() = 0;
  // Holds the screensaver and display sleep off while true (the session's
  // inhibit interface). Best effort; calling it again with the same value
  // changes nothing.
  virtual void set_keep_awake(bool awake) = 0;
  // The administrators' policies as the system holds them now; any thread.
  virtual PolicyDocuments read_policies() = 0;
  // From now on, off the UI thread: a moment after the policies change,
  // they are read again there and `changed` runs on the UI thread with them.
  // Called once; the watch ends with the desktop.
  virtual void watch_policies(std::function<void(PolicyDocuments)> changed) = 0;
  // The ways out that the system gives the web engine for `url`, in the
  // order to try them, each a proxy URI: "direct://", "http://host:port",
  // "https://host:port", "socks5://…", "socks4a://…", "socks4://…" (other
  // entries may come and are not for the caller to trust). An error text
  // when the system has no answer (a PAC script that fails or cannot be
  // fetched). Blocks while the system works it out, perhaps for ever (a PAC
  // server that never answers): never called on the UI thread.
  virtual std::expected<std::vector<std::string>, std::string> proxy_for(
      const std::string& url) = 0;
};

}  // namespace orvalis
