// An in-memory desktop for unit tests: every call is recorded in one log, in
// order, and any operation can be told to fail. The test's own thread plays
// the UI thread: tasks posted to it wait until the test runs them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/desktop.hpp"

namespace orvalis::testing {

class FakeDesktop;

class CallLog {
 public:
  void add(std::string entry) { entries_.push_back(std::move(entry)); }
  const std::vector<std::string>& entries() const { return entries_; }
  void clear() { entries_.clear(); }
  // Names of failing operations, as they appear in the log ("main.show").
  std::set<std::string> failing;

  Result record(const std::string& name, const std::string& args = "") {
    add(args.empty() ? name : name + "(" + args + ")");
    if (failing.contains(name)) return std::unexpected(name + " falhou");
    return {};
  }

 private:
  std::vector<std::string> entries_;
};

inline std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

class FakeWindow final : public WebWindow {
 public:
  FakeWindow(std::string label, CallLog& log, std::string url)
      : label_(std::move(label)), log_(log), url_(std::move(url)) {}

  std::string label() const override { return label_; }
  Result show() override { return log_.record(label_ + ".show"); }
  Result hide() override { return log_.record(label_ + ".hide"); }
  Result unminimize() override { return log_.record(label_ + ".unminimize"); }
  Result focus() override { return log_.record(label_ + ".focus"); }
  Result navigate(const std::string& url) override {
    auto status = log_.record(label_ + ".navigate", url);
    if (status) url_ = url;
    return status;
  }
  std::expected<std::string, std::string> url() override {
    if (auto status = log_.record(label_ + ".url"); !status) return std::unexpected(status.error());
    return url_;
  }
  Result set_zoom(double factor) override {
    auto status = log_.record(label_ + ".set_zoom", number(factor));
    if (status) zoom_ = factor;
    return status;
  }

  Result clear_browsing_data() override { return log_.record(label_ + ".clear_browsing_data"); }
  Result grant_notifications(const std::string& origin) override {
    return log_.record(label_ + ".grant_notifications", origin);
  }

  double zoom() const { return zoom_; }
  const std::string& current_url() const { return url_; }

 private:
  std::string label_;
  CallLog& log_;
  std::string url_;
  double zoom_ = 1.0;
};

class FakeCheckItem final : public CheckItem {
 public:
  FakeCheckItem(std::string id, CallLog& log) : id_(std::move(id)), log_(log) {}
  Result set_checked(bool checked) override {
    auto status = log_.record(id_ + ".set_checked", checked ? "true" : "false");
    if (status) checked_ = checked;
    return status;
  }
  bool checked() const { return checked_; }

 private:
  std::string id_;
  CallLog& log_;
  bool checked_ = false;
};

class FakeAutostart final : public AutostartRegistrar {
 public:
  explicit FakeAutostart(CallLog& log) : log_(log) {}
  Result enable() override {
    auto status = log_.record("autostart.enable");
    if (status) registered_ = true;
    return status;
  }
  Result disable() override {
    log_.add("autostart.disable");
    if (!registered_) return std::unexpected("não registrado");
    registered_ = false;
    return {};
  }
  bool registered() const { return registered_; }

 private:
  CallLog& log_;
  bool registered_ = false;
};

class FakeDesktop final : public Desktop {
 public:
  FakeDesktop() : autostart_(log) {}

  std::shared_ptr<FakeWindow> add_window(const std::string& label, const std::string& url = "") {
    auto window = std::make_shared<FakeWindow>(label, log, url);
    windows_[label] = window;
    return window;
  }
  void remove_window(const std::string& label) { windows_.erase(label); }

  std::shared_ptr<WebWindow> find_window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) override {
    if (auto result = log.record("create_window", spec.label); !result) {
      return std::unexpected(result.error());
    }
    specs[spec.label] = spec;
    return add_window(spec.label, spec.url);
  }
  AutostartRegistrar& autostart() override { return autostart_; }
  Result open_url(const std::string& url) override { return log.record("open_url", url); }
  void post_to_ui(std::function<void()> task) override {
    {
      std::lock_guard lock(ui_mutex_);
      ui_tasks_.push_back(std::move(task));
    }
    ui_posted_.notify_all();
  }

  // Runs posted tasks in order on the calling thread, waiting for tasks from
  // other threads, until `done` holds; false if it did not within `limit`.
  // `done` may be made true by another thread, so it is checked often.
  bool run_ui_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::unique_lock lock(ui_mutex_);
      if (!ui_posted_.wait_for(lock, std::chrono::milliseconds(5),
                               [this] { return !ui_tasks_.empty(); })) {
        continue;
      }
      auto task = std::move(ui_tasks_.front());
      ui_tasks_.pop_front();
      lock.unlock();
      task();
    }
    return true;
  }

  // Runs what is queued now, and what those tasks queue in turn.
  void run_ui() {
    (void)run_ui_until([this] {
      std::lock_guard lock(ui_mutex_);
      return ui_tasks_.empty();
    });
  }

  FakeAutostart& fake_autostart() { return autostart_; }

  CallLog log;
  std::map<std::string, WindowSpec> specs;  // of the windows made through create_window

 private:
  FakeAutostart autostart_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::mutex ui_mutex_;
  std::condition_variable ui_posted_;
  std::deque<std::function<void()>> ui_tasks_;
};

}  // namespace orvalis::testing
