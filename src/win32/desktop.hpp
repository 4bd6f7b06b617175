// The desktop interface on Windows: the event loop of the UI thread and the
// services of Windows itself (single instance, per-user folders, start with
// Windows, the default URL handler, message boxes, the monitors).
//
// Web windows are the engine's (WebView2): the environment is created once
// when the loop starts, through the function the desktop is given.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "base/win32/handles.hpp"
#include "lib/desktop/desktop.hpp"
#include "win32/autostart.hpp"
#include "win32/menu_bar.hpp"
#include "win32/policies.hpp"
#include "win32/shell.hpp"
#include "win32/web_window.hpp"
#include "win32/webview2.hpp"

namespace orvalis::win32 {

class NotifyIconTray;

// The text of the message box shown when no WebView2 Runtime is installed.
extern const char* const kNoRuntimeTitle;
extern const char* const kNoRuntimeText;

class Win32Desktop : public Desktop, public WindowHost {
 public:
  // On the thread that will run the loop. `create_environment` makes the
  // engine's environment (the loader's function, or a stand-in).
  explicit Win32Desktop(CreateEnvironment create_environment);
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  std::expected<std::unique_ptr<InstanceGuard>, std::string> acquire_instance(
      std::string_view id) override;
  UserFolders user_folders() override;
  AutostartRegistrar& autostart() override { return autostart_; }
  Shell& shell() override { return shell_; }
  void set_channel_handler(ChannelHandler handler) override;
  void set_window_listener(WindowListener listener) override;

  std::expected<int, std::string> run(LoopHandlers handlers) override;
  void request_exit() override;
  void post_to_ui(std::function<void()> task) override;

  std::shared_ptr<WebWindow> find_window(std::string_view label) override;
  std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) override;
  std::vector<Rect> monitors() override;

  Result install_menu(const std::vector<Submenu>& menu) override;
  void add_menu_listener(MenuListener listener) override;
  std::expected<std::shared_ptr<Tray>, std::string> create_tray(TraySpec spec) override;
  void show_message(const MessageBox& message) override;
  void ask(const Question& question, std::function<void(bool)> answered) override;

  RuntimeInfo runtime_info() override;
  void set_keep_awake(bool awake) override;
  PolicyDocuments read_policies() override { return read_registry_policies(); }
  void watch_policies(std::function<void(PolicyDocuments)> changed) override;
  // The user's Internet settings, through WinHTTP (win32/proxy.hpp).
  std::expected<std::vector<std::string>, std::string> proxy_for(const std::string& url) override;

  // For the windows of this desktop.
  ICoreWebView2Environment* environment() const override { return environment_.get(); }
  const WindowListener& window_listener() const override { return window_listener_; }
  void handle_channel(const ChannelRequest& request,
                      std::function<void(ChannelResponse)> respond) override;
  HMENU menu_for_window() override;
  std::optional<UINT> accelerator_command(UINT key, bool control, bool shift,
                                          bool alt) const override;
  void menu_command(UINT command) override;
  void window_gone(const std::string& label) override;
  std::string next_popup_label() override;
  std::expected<std::shared_ptr<WebWindow>, std::string> open_window(
      const WindowSpec& spec, std::function<void(ICoreWebView2*)> opened) override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void run_one_task();
  Result make_environment();

  Com<ICoreWebView2Environment> environment_;
  std::map<std::string, std::shared_ptr<Win32WebWindow>, std::less<>> windows_;
  int popups_ = 0;
  MenuBar menu_bar_;
  std::shared_ptr<NotifyIconTray> tray_;
  std::unique_ptr<RegistryPolicyWatcher> policy_watcher_;  // ends as the loop ends

  CreateEnvironment create_environment_;
  RunKeyAutostart autostart_;
  Win32Shell shell_;
  UniqueWindow window_;  // message-only: wakes the loop for posted tasks
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  LoopHandlers handlers_;
  ChannelHandler channel_;
  WindowListener window_listener_;
  std::vector<MenuListener> menu_listeners_;
};

}  // namespace orvalis::win32
