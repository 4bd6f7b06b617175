// The mutable state that the handlers share: the UI thread's window, menu and
// tray handlers, the page commands and the connection watchdog. Each field has
// a lock of its own, held only for the copy or the update (and, for the tray
// items, the check-mark call). Accessors are noexcept: a failure while a lock
// is held ends the process rather than leaving the state half-changed.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lib/app/connection_record.hpp"
#include "lib/core/url.hpp"
#include "lib/desktop/desktop.hpp"
#include "lib/store/policies.hpp"

namespace orvalis {

class AppState {
 public:
  std::optional<Url> local_base_url() const noexcept {
    std::lock_guard lock(local_base_url_mutex_);
    return local_base_url_;
  }
  void set_local_base_url(Url url) noexcept {
    std::lock_guard lock(local_base_url_mutex_);
    local_base_url_ = std::move(url);
  }

  double zoom() const noexcept {
    std::lock_guard lock(zoom_mutex_);
    return zoom_;
  }
  void set_zoom(double zoom) noexcept {
    std::lock_guard lock(zoom_mutex_);
    zoom_ = zoom;
  }
  // Read-modify-write under the one lock; returns the new value.
  template <typename F>
  double update_zoom(F&& change) noexcept {
    std::lock_guard lock(zoom_mutex_);
    zoom_ = change(zoom_);
    return zoom_;
  }

  void set_mute_item(std::shared_ptr<CheckItem> item) noexcept {
    std::lock_guard lock(mute_mutex_);
    mute_item_ = std::move(item);
  }
  void set_autostart_item(std::shared_ptr<CheckItem> item) noexcept {
    std::lock_guard lock(autostart_mutex_);
    autostart_item_ = std::move(item);
  }
  // Sets the mark when the item is there; errors are dropped.
  void set_mute_checked(bool checked) noexcept { set_checked(mute_mutex_, mute_item_, checked); }
  void set_autostart_checked(bool checked) noexcept {
    set_checked(autostart_mutex_, autostart_item_, checked);
  }
  // Whether each switch can be chosen; errors are dropped.
  void set_mute_enabled(bool enabled) noexcept { set_enabled(mute_mutex_, mute_item_, enabled); }
  void set_autostart_enabled(bool enabled) noexcept {
    set_enabled(autostart_mutex_, autostart_item_, enabled);
  }

  // The tray itself, kept for as long as the client runs; set once by
  // set-up. `tray_shown` is false while there is none.
  void set_tray(std::shared_ptr<Tray> tray) noexcept {
    std::lock_guard lock(tray_mutex_);
    tray_ = std::move(tray);
  }
  std::shared_ptr<Tray> tray() const noexcept {
    std::lock_guard lock(tray_mutex_);
    return tray_;
  }
  bool tray_shown() const noexcept {
    const auto current = tray();  // the lock is not held across the call
    return current && current->shown();
  }

  // A copy of `bloquear_retorno`: a return of the main window from hidden
  // ends the service session first.
  bool lock_on_return() const noexcept { return lock_on_return_.load(std::memory_order_relaxed); }
  void set_lock_on_return(bool lock) noexcept {
    lock_on_return_.store(lock, std::memory_order_relaxed);
  }
  // Such a return is under way: the session is being cleared, and the
  // window comes back when that is done.
  bool return_locking() const noexcept { return return_locking_.load(std::memory_order_relaxed); }
  void set_return_locking(bool locking) noexcept {
    return_locking_.store(locking, std::memory_order_relaxed);
  }

  // The main window is away (started hidden in the tray, or it lost its
  // page while hidden): the client's own moves to the service leave it
  // where it is, until something else shows it.
  bool keep_hidden() const noexcept { return keep_hidden_.load(std::memory_order_relaxed); }
  void set_keep_hidden(bool keep) noexcept { keep_hidden_.store(keep, std::memory_order_relaxed); }

  // The policies in force: replaced whole on the UI thread when they
  // change, read from any thread (the connection check's roots).
  std::shared_ptr<const Policies> policies() const noexcept {
    std::lock_guard lock(policies_mutex_);
    return policies_;
  }
  void set_policies(Policies policies) noexcept {
    auto replaced = std::make_shared<const Policies>(std::move(policies));
    std::lock_guard lock(policies_mutex_);
    policies_ = std::move(replaced);
  }
  // What the support page says of the client's own updates; empty where
  // it has none (Linux). Written by the updates' thread.
  std::string update_status() const {
    std::lock_guard lock(update_status_mutex_);
    return update_status_;
  }
  void set_update_status(std::string status) {
    std::lock_guard lock(update_status_mutex_);
    update_status_ = std::move(status);
  }
  // The connection checks' answers and the watchdog's offline page; it has
  // its own lock.
  ConnectionRecord& connection() noexcept { return connection_; }
  const ConnectionRecord& connection() const noexcept { return connection_; }

  bool hide_to_tray() const noexcept { return hide_to_tray_.load(std::memory_order_relaxed); }
  void set_hide_to_tray(bool hide) noexcept {
    hide_to_tray_.store(hide, std::memory_order_relaxed);
  }

 private:
  static void set_checked(std::mutex& mutex, const std::shared_ptr<CheckItem>& item,
                          bool checked) noexcept {
    std::lock_guard lock(mutex);
    if (item) item->set_checked(checked);
  }
  static void set_enabled(std::mutex& mutex, const std::shared_ptr<CheckItem>& item,
                          bool enabled) noexcept {
    std::lock_guard lock(mutex);
    if (item) item->set_enabled(enabled);
  }

  mutable std::mutex local_base_url_mutex_;
  std::optional<Url> local_base_url_;
  mutable std::mutex zoom_mutex_;
  double zoom_ = 0.0;
  std::mutex mute_mutex_;
  std::shared_ptr<CheckItem> mute_item_;
  std::mutex autostart_mutex_;
  std::shared_ptr<CheckItem> autostart_item_;
  mutable std::mutex tray_mutex_;
  std::shared_ptr<Tray> tray_;
  mutable std::mutex policies_mutex_;
  std::shared_ptr<const Policies> policies_ = std::make_shared<const Policies>();
  mutable std::mutex update_status_mutex_;
  std::string update_status_;
  std::atomic<bool> hide_to_tray_{false};
  std::atomic<bool> lock_on_return_{false};
  std::atomic<bool> return_locking_{false};
  std::atomic<bool> keep_hidden_{false};
  ConnectionRecord connection_;
};

}  // namespace orvalis
