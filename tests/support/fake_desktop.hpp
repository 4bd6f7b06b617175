// An in-memory desktop for unit tests: every call is recorded in one log, in
// order, and any operation can be told to fail. The test's own thread plays
// the UI thread: tasks posted to it wait until the test runs them. The fake
// also plays the user and the system: it delivers navigations, close
// requests, menu and tray events, hand-overs of later launches.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lib/desktop/desktop.hpp"

namespace orvalis::testing {

class CallLog {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  // Names of failing operations, as they appear in the log ("main.show").
  // One that reports its outcome returns an error; one that reports nothing
  // has no effect.
  std::set<std::string> failing;

  Result record(const std::string& name, const std::string& args = "") {
    note(name, args);
    if (failing.contains(name)) return std::unexpected(name + " falhou");
    return {};
  }
  // An operation with no effect here to withhold.
  void note(const std::string& name, const std::string& args = "") {
    add(args.empty() ? name : name + "(" + args + ")");
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

inline std::string number(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

class FakeWindow final : public WebWindow {
 public:
  FakeWindow(std::string label, CallLog& log, std::string url, NavigationHook hook = {},
             bool visible = false)
      : label_(std::move(label)), log_(log), url_(std::move(url)), hook_(std::move(hook)) {
    state_.visible = visible;
  }

  std::string label() const override { return label_; }
  void show() override {
    if (log_.record(label_ + ".show")) state_.visible = true;
  }
  void hide() override {
    if (log_.record(label_ + ".hide")) state_.visible = false;
  }
  void unminimize() override {
    if (log_.record(label_ + ".unminimize")) state_.minimized = false;
  }
  void minimize() override {
    if (log_.record(label_ + ".minimize")) state_.minimized = true;
  }
  void focus() override { log_.note(label_ + ".focus"); }
  std::expected<bool, std::string> is_fullscreen() override {
    if (auto status = log_.record(label_ + ".is_fullscreen"); !status) {
      return std::unexpected(status.error());
    }
    return state_.fullscreen;
  }
  void set_fullscreen(bool fullscreen) override {
    if (log_.record(label_ + ".set_fullscreen", fullscreen ? "true" : "false")) {
      state_.fullscreen = fullscreen;
    }
  }
  void navigate(const std::string& url) override { started(url); }
  // The page loads on a later turn of the UI thread.
  bool navigate_then(const std::string& url, std::function<void()> loaded) override {
    if (!started(url)) return false;
    if (post_)
      post_([this, loaded = std::move(loaded)] {
        log_.add(label_ + ".loaded");
        loaded();
      });
    return true;
  }
  void evaluate_script(const std::string& script) override {
    log_.note(label_ + ".evaluate_script", script);
  }
  std::expected<std::string, std::string> url() override {
    if (auto status = log_.record(label_ + ".url"); !status) return std::unexpected(status.error());
    return url_;
  }
  void set_zoom(double factor) override {
    if (log_.record(label_ + ".set_zoom", number(factor))) zoom_ = factor;
  }
  void set_muted(bool muted) override {
    if (log_.record(label_ + ".set_muted", muted ? "true" : "false")) muted_ = muted;
  }
  // The clearing ends on a later turn of the UI thread (see FakeDesktop).
  Result clear_browsing_data(std::function<void()> cleared) override {
    auto status = log_.record(label_ + ".clear_browsing_data");
    if (status && post_)
      post_([this, cleared = std::move(cleared)] {
        log_.add(label_ + ".cleared");
        cleared();
      });
    return status;
  }
  void set_poster(std::function<void(std::function<void()>)> post) { post_ = std::move(post); }
  void grant_notifications(const std::string& origin) override {
    log_.note(label_ + ".grant_notifications", origin);
  }
  WindowSnapshot snapshot() override { return state_; }
  void apply_geometry(const WindowGeometry& geometry) override {
    if (log_.record(label_ + ".apply_geometry")) applied_ = geometry;
  }

  // The page or the user starts a navigation: the window's hook decides.
  NavigationVerdict navigation(const std::string& url) {
    return hook_ ? hook_(url) : NavigationVerdict::kAllow;
  }

  double zoom() const { return zoom_; }
  bool muted() const { return muted_; }
  const std::string& current_url() const { return url_; }
  std::optional<WindowGeometry> applied() const { return applied_; }
  // What the window manager reports about the window.
  WindowSnapshot& state() { return state_; }

 private:
  std::string label_;
  CallLog& log_;
  std::string url_;
  NavigationHook hook_;
  double zoom_ = 1.0;
  bool muted_ = false;
  WindowSnapshot state_;
  std::optional<WindowGeometry> applied_;
  std::function<void(std::function<void()>)> post_;

  // A navigation the window takes up, unless it was told to fail.
  bool started(const std::string& url) {
    if (!log_.record(label_ + ".navigate", url)) return false;
    url_ = url;
    return true;
  }
};

class FakeCheckItem final : public CheckItem {
 public:
  FakeCheckItem(std::string id, CallLog& log, bool checked)
      : id_(std::move(id)), log_(log), checked_(checked) {}
  void set_checked(bool checked) override {
    if (log_.record(id_ + ".set_checked", checked ? "true" : "false")) checked_ = checked;
  }
  void set_enabled(bool enabled) override {
    if (log_.record(id_ + ".set_enabled", enabled ? "true" : "false")) enabled_ = enabled;
  }
  bool checked() const { return checked_; }
  bool enabled() const { return enabled_; }

 private:
  std::string id_;
  CallLog& log_;
  bool checked_;
  bool enabled_ = true;
};

// A tray that a panel shows unless `shown_` says otherwise; while `known_`
// is false it has not yet heard from the panel, and `learn` ends that.
class FakeTray final : public Tray {
 public:
  FakeTray(TraySpec spec, CallLog& log, bool shown = true, bool known = true)
      : shown_(shown), spec_(std::move(spec)), known_(known) {
    for (const auto& item : spec_.menu) {
      if (item.kind == MenuItem::Kind::kCheck) {
        items_[item.id] = std::make_shared<FakeCheckItem>(item.id, log, item.checked);
      }
    }
  }
  std::shared_ptr<CheckItem> check_item(std::string_view id) override {
    const auto it = items_.find(std::string(id));
    return it == items_.end() ? nullptr : it->second;
  }
  bool shown() const override { return shown_; }
  void when_known(std::function<void()> done) override {
    if (known_) {
      done();
    } else {
      waiting_.push_back(std::move(done));
    }
  }

  const TraySpec& spec() const { return spec_; }
  std::shared_ptr<FakeCheckItem> fake_item(const std::string& id) { return items_.at(id); }
  // The panel answered: shown or not.
  void learn(bool shown) {
    shown_ = shown;
    known_ = true;
    for (auto& done : std::exchange(waiting_, {})) done();
  }
  bool shown_ = true;

 private:
  TraySpec spec_;
  std::map<std::string, std::shared_ptr<FakeCheckItem>> items_;
  bool known_ = true;
  std::vector<std::function<void()>> waiting_;
};

class FakeAutostart final : public AutostartRegistrar {
 public:
  explicit FakeAutostart(CallLog& log) : log_(log) {}
  void enable() override {
    if (log_.record("autostart.enable")) registered_ = true;
  }
  void disable() override {
    log_.add("autostart.disable");
    registered_ = false;
  }
  bool registered() const { return registered_; }

 private:
  CallLog& log_;
  bool registered_ = false;
};

// Records in the desktop's log; the text set on the clipboard goes to the
// desktop's `clipboard`, failing or not.
class FakeShell final : public Shell {
 public:
  FakeShell(CallLog& log, std::string& clipboard) : log_(log), clipboard_(clipboard) {}
  Result open_url(const std::string& url) override { return log_.record("open_url", url); }
  Result open_folder(const std::filesystem::path& folder) override {
    return log_.record("open_folder", folder.string());
  }
  Result set_clipboard_text(const std::string& text) override {
    clipboard_ = text;
    return log_.record("set_clipboard_text");
  }

 private:
  CallLog& log_;
  std::string& clipboard_;
};

class FakeGuard final : public InstanceGuard {
 public:
  FakeGuard(bool primary, CallLog& log, std::vector<Activation>& handed)
      : primary_(primary), log_(log), handed_(handed) {}
  bool primary() const override { return primary_; }
  bool hand_over(const Activation& activation) override {
    log_.add("hand_over");
    handed_.push_back(activation);
    return true;
  }

 private:
  bool primary_;
  CallLog& log_;
  std::vector<Activation>& handed_;
};

class FakeCloseRequest final : public CloseRequest {
 public:
  void cancel() override { cancelled = true; }
  bool cancelled = false;
};

class FakeDesktop final : public Desktop {
 public:
  FakeDesktop() : autostart_(log), shell_(log, clipboard) {}

  // --- process-wide services
  std::expected<std::unique_ptr<InstanceGuard>, std::string> acquire_instance(
      std::string_view id) override {
    if (auto status = log.record("acquire_instance", std::string(id)); !status) {
      return std::unexpected(status.error());
    }
    return std::make_unique<FakeGuard>(!another_instance_runs, log, handed_over);
  }
  UserFolders user_folders() override { return folders; }
  AutostartRegistrar& autostart() override { return autostart_; }
  void set_channel_handler(ChannelHandler handler) override { channel_ = std::move(handler); }
  void set_window_listener(WindowListener listener) override {
    window_listener_ = std::move(listener);
  }

  // --- event loop
  // Runs set-up, then `while_running` (the test's part of the run), then
  // what is queued for the UI thread, then the end of the loop.
  std::expected<int, std::string> run(LoopHandlers handlers) override {
    if (auto status = log.record("run"); !status) return std::unexpected(status.error());
    handlers_ = std::move(handlers);
    if (handlers_.ready) handlers_.ready();
    if (while_running) while_running();
    run_ui();
    if (handlers_.exiting) handlers_.exiting();
    return exit_status;
  }
  void request_exit() override { log.add("request_exit"); }
  void post_to_ui(std::function<void()> task) override {
    {
      std::lock_guard lock(ui_mutex_);
      ui_tasks_.push_back(std::move(task));
    }
    ui_posted_.notify_all();
  }

  // --- windows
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
    auto window =
        std::make_shared<FakeWindow>(spec.label, log, spec.url, spec.navigation_hook, spec.visible);
    window->set_poster([this](std::function<void()> task) { post_to_ui(std::move(task)); });
    windows_[spec.label] = window;
    return window;
  }
  std::vector<Rect> monitors() override { return screens; }

  // --- menus, tray, message boxes
  Result install_menu(const std::vector<Submenu>& menu) override {
    auto status = log.record("install_menu");
    if (status) installed_menu = menu;
    return status;
  }
  void add_menu_listener(MenuListener listener) override {
    menu_listeners_.push_back(std::move(listener));
  }
  std::expected<std::shared_ptr<Tray>, std::string> create_tray(TraySpec spec) override {
    if (auto status = log.record("create_tray", spec.id); !status) {
      return std::unexpected(status.error());
    }
    tray = std::make_shared<FakeTray>(std::move(spec), log, tray_shown, tray_known);
    return tray;
  }
  void show_message(const MessageBox& message) override {
    log.add("show_message(" + message.title + ")");
    messages.push_back(message);
  }
  void ask(const Question& question, std::function<void(bool)> answered) override {
    log.add("ask(" + question.text + ")");
    questions.push_back({question, std::move(answered)});
  }
  Shell& shell() override { return shell_; }
  RuntimeInfo runtime_info() override { return runtime; }
  std::string clipboard;
  RuntimeInfo runtime{.platform = "Sistema de teste 1.0", .engine = "Motor 2.3", .sandboxed = true};
  // Kept out of the log: every window event asks it again.
  void set_keep_awake(bool awake) override { keep_awake = awake; }
  std::optional<bool> keep_awake;
  PolicyDocuments read_policies() override { return policies; }
  void watch_policies(std::function<void(PolicyDocuments)> changed) override {
    policies_changed_ = std::move(changed);
  }
  // The administrator changes the policies: the watch reports them on the
  // UI thread (run it with run_ui). False when nothing watches.
  bool change_policies(PolicyDocuments documents) {
    policies = std::move(documents);
    if (!policies_changed_) return false;
    post_to_ui([this, documents = policies] { policies_changed_(documents); });
    return true;
  }
  PolicyDocuments policies;
  // Direct, as on a machine without a proxy.
  std::expected<std::vector<std::string>, std::string> proxy_for(const std::string&) override {
    return std::vector<std::string>{"direct://"};
  }

  // --- the test's side

  // A window that exists without set-up having made it (visible).
  std::shared_ptr<FakeWindow> add_window(const std::string& label, const std::string& url = "") {
    auto window = std::make_shared<FakeWindow>(label, log, url, NavigationHook{}, true);
    window->set_poster([this](std::function<void()> task) { post_to_ui(std::move(task)); });
    windows_[label] = window;
    return window;
  }
  std::shared_ptr<FakeWindow> window(const std::string& label) {
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  void remove_window(const std::string& label) { windows_.erase(label); }

  // The user asks to close a window; true when a listener cancelled it. A
  // close that goes ahead destroys the window.
  bool request_close(const std::string& label) {
    auto target = window(label);
    if (!target) return false;
    FakeCloseRequest request;
    if (window_listener_.close_requested) window_listener_.close_requested(*target, request);
    if (!request.cancelled) destroy_window(label);
    return request.cancelled;
  }
  void destroy_window(const std::string& label) {
    auto target = window(label);
    if (!target) return;
    if (window_listener_.destroyed) window_listener_.destroyed(*target);
    windows_.erase(label);
  }
  // A new page committed in a window.
  void page_committed(const std::string& label) {
    if (auto target = window(label); target && window_listener_.page_committed) {
      window_listener_.page_committed(*target);
    }
  }
  // The window manager moved, resized or re-stated a window.
  void window_changed(const std::string& label) {
    if (auto target = window(label); target && window_listener_.changed) {
      window_listener_.changed(*target);
    }
  }
  // A menu event, delivered as the platform does: to the tray's own listener
  // when it comes from the tray menu, and to every application-wide listener.
  void menu_event(std::string_view id, bool from_tray = false) {
    if (from_tray && tray && tray->spec().on_menu) tray->spec().on_menu(id);
    for (const auto& listener : menu_listeners_) listener(id);
  }
  void tray_pointer(const PointerEvent& event) {
    if (tray && tray->spec().on_pointer) tray->spec().on_pointer(event);
  }
  // A later launch handed over (only while the loop runs).
  void activate(const Activation& activation) {
    if (handlers_.activated) handlers_.activated(activation);
  }
  // A call of the page channel; the answer, when it comes, goes to `respond`.
  void channel_call(const ChannelRequest& request, std::function<void(ChannelResponse)> respond) {
    if (channel_) channel_(request, std::move(respond));
  }
  bool has_channel_handler() const { return static_cast<bool>(channel_); }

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
  UserFolders folders;
  std::vector<Rect> screens{{0, 0, 1920, 1080}};
  bool another_instance_runs = false;
  std::vector<Activation> handed_over;
  std::function<void()> while_running;
  int exit_status = 0;
  std::vector<Submenu> installed_menu;
  std::shared_ptr<FakeTray> tray;
  // How the tray that set-up makes starts: shown by a panel, and knowing it.
  bool tray_shown = true;
  bool tray_known = true;
  std::vector<MessageBox> messages;
  // Questions asked and not yet answered by the test (answered(true/false)).
  struct Asked {
    Question question;
    std::function<void(bool)> answered;
  };
  std::vector<Asked> questions;

 private:
  FakeAutostart autostart_;
  FakeShell shell_;
  std::function<void(PolicyDocuments)> policies_changed_;
  ChannelHandler channel_;
  WindowListener window_listener_;
  LoopHandlers handlers_;
  std::vector<MenuListener> menu_listeners_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::mutex ui_mutex_;
  std::condition_variable ui_posted_;
  std::deque<std::function<void()>> ui_tasks_;
};

}  // namespace orvalis::testing
