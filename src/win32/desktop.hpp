// The desktop interface on Windows: the event loop of the UI thread and the
// services of Windows itself (single instance, per-user folders, start with
// Windows, the default URL handler, message boxes, the monitors).
//
// Web view windows, the application menu and the tray icon are not here
// yet: creating them reports that they are missing, so that set-up stops
// where they are first needed.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "base/win32/handles.hpp"
#include "lib/desktop/desktop.hpp"
#include "win32/autostart.hpp"

namespace orvalis::win32 {

class Win32Desktop : public Desktop {
 public:
  // On the thread that will run the loop.
  Win32Desktop();
  ~Win32Desktop() override;
  Win32Desktop(const Win32Desktop&) = delete;
  Win32Desktop& operator=(const Win32Desktop&) = delete;

  std::expected<std::unique_ptr<InstanceGuard>, std::string> acquire_instance(
      std::string_view id) override;
  UserFolders user_folders() override;
  AutostartRegistrar& autostart() override { return autostart_; }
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

  Result open_url(const std::string& url) override;
  void set_keep_awake(bool awake) override;

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void run_one_task();

  RunKeyAutostart autostart_;
  UniqueWindow window_;  // message-only: wakes the loop for posted tasks
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  LoopHandlers handlers_;
  ChannelHandler channel_;
  WindowListener window_listener_;
  std::vector<MenuListener> menu_listeners_;
};

}  // namespace orvalis::win32
