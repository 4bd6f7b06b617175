// The notification-area icon (Shell_NotifyIconW, version 4) with its menu.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "base/win32/handles.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::win32 {

class NotifyIconTray final : public Tray, public std::enable_shared_from_this<NotifyIconTray> {
 public:
  // The icon is added at once; where no notification area takes it (no
  // shell, Wine's null driver) the tray exists but is not shown.
  static std::expected<std::shared_ptr<NotifyIconTray>, std::string> create(TraySpec spec);
  ~NotifyIconTray() override;

  std::shared_ptr<CheckItem> check_item(std::string_view id) override;
  bool shown() const override { return shown_; }
  void when_known(std::function<void()> done) override;

 private:
  class Check;
  explicit NotifyIconTray(TraySpec spec);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle_message(UINT message, WPARAM w, LPARAM l);
  bool add_icon();
  void show_menu();

  TraySpec spec_;
  UniqueWindow window_;
  HICON icon_ = nullptr;
  HMENU menu_ = nullptr;
  std::map<UINT, std::string> commands_;
  std::map<std::string, std::shared_ptr<Check>, std::less<>> checks_;
  bool shown_ = false;
};

}  // namespace orvalis::win32
