#include "gtk/policies.hpp"

#include <gio/gio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "lib/store/policies.hpp"

namespace orvalis::gtk {

namespace {

// Changes come in bursts (an editor's temporary file, a package's several
// files): the folders are read once the burst has been quiet this long.
constexpr guint kSettleMs = 300;

}  // namespace

struct PolicyWatcher::Shared {
  std::filesystem::path root;
  Post post;
  std::function<void(PolicyDocuments)> changed;
  GMainContext* context = nullptr;
  GMainLoop* loop = nullptr;
  guint settle = 0;  // the pending read, in the thread's context
  std::atomic<bool> stopped{false};

  void read_and_post() {
    settle = 0;
    auto documents = read_policy_folders(root);
    if (stopped.load()) return;
    post([changed = changed, documents = std::move(documents)]() mutable {
      changed(std::move(documents));
    });
  }
};

PolicyWatcher::PolicyWatcher(std::filesystem::path root, Post post,
                             std::function<void(PolicyDocuments)> changed)
    : shared_(std::make_shared<Shared>()) {
  shared_->root = std::move(root);
  shared_->post = std::move(post);
  shared_->changed = std::move(changed);
  shared_->context = g_main_context_new();
  shared_->loop = g_main_loop_new(shared_->context, FALSE);
  thread_ = std::thread([shared = shared_] {
    g_main_context_push_thread_default(shared->context);
    std::vector<GObjectPtr<GFileMonitor>> monitors;
    for (const char* name : {"managed", "recommended"}) {
      GObjectPtr<GFile> folder(g_file_new_for_path((shared->root / name).c_str()));
      GFileMonitor* monitor =
          g_file_monitor_directory(folder.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
      if (!monitor) continue;
      g_signal_connect(
          monitor, "changed",
          G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
            auto* self = static_cast<Shared*>(data);
            if (self->settle) g_source_remove(self->settle);
            GSource* source = g_timeout_source_new(kSettleMs);
            g_source_set_callback(
                source,
                [](gpointer shared_data) -> gboolean {
                  static_cast<Shared*>(shared_data)->read_and_post();
                  return G_SOURCE_REMOVE;
                },
                data, nullptr);
            self->settle = g_source_attach(source, self->context);
            g_source_unref(source);
          }),
          shared.get());
      monitors.emplace_back(monitor);
    }
    g_main_loop_run(shared->loop);
    for (auto& monitor : monitors) g_file_monitor_cancel(monitor.get());
    monitors.clear();
    g_main_context_pop_thread_default(shared->context);
  });
}

PolicyWatcher::~PolicyWatcher() {
  shared_->stopped = true;
  // The quit runs in the thread's own loop, even one that has not started.
  GSource* quit = g_idle_source_new();
  g_source_set_callback(
      quit,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      shared_->loop, nullptr);
  g_source_attach(quit, shared_->context);
  g_source_unref(quit);
  if (thread_.joinable()) thread_.join();
  g_main_loop_unref(shared_->loop);
  g_main_context_unref(shared_->context);
}

}  // namespace orvalis::gtk
