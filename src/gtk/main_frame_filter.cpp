#include "gtk/main_frame_filter.hpp"

#include <utility>

#include "orvalis/build_config.hpp"

namespace orvalis::gtk {

namespace {

// The engine's code for a load its content rules stopped; WebKitGTK names
// the policy codes around it but not this one.
constexpr int kStoppedByContentRules = 104;

}  // namespace

std::string main_frame_rules() { return ORVALIS_MAIN_FRAME_RULES; }

bool stopped_by_main_frame_rules(const GError* error) {
  // Error codes are unique only within their domain, so both are compared.
  return error && error->domain == WEBKIT_POLICY_ERROR && error->code == kStoppedByContentRules;
}

MainFrameFilter::~MainFrameFilter() {
  if (filter_) webkit_user_content_filter_unref(filter_);
}

void MainFrameFilter::compile(const std::filesystem::path& folder) {
  // Only the first call compiles; later ones return, whatever their folder.
  if (std::exchange(started_, true)) return;
  GObjectPtr<WebKitUserContentFilterStore> store(
      webkit_user_content_filter_store_new(folder.c_str()));
  const std::string rules = main_frame_rules();
  GBytesPtr bytes(g_bytes_new(rules.data(), rules.size()));
  // The store stays alive through its own task.
  webkit_user_content_filter_store_save(store.get(), "quadro-principal", bytes.get(), nullptr,
                                        on_saved, this);
}

void MainFrameFilter::on_saved(GObject* store, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<MainFrameFilter*>(data);
  GError* error = nullptr;
  // The finish call hands over a reference, which the destructor drops.
  self->filter_ = webkit_user_content_filter_store_save_finish(
      WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  const GErrorPtr failed(error);
  if (!self->filter_) {
    // Main-frame loads are then judged at their response, after a request.
    g_warning("regras do quadro principal: %s", failed ? failed->message : "?");
    self->failed_ = true;
    self->waiting_.clear();
    return;
  }
  for (auto& content : std::exchange(self->waiting_, {})) {
    webkit_user_content_manager_add_filter(content.get(), self->filter_);
  }
}

void MainFrameFilter::attach(WebKitUserContentManager* content) {
  if (filter_) {
    webkit_user_content_manager_add_filter(content, filter_);
  } else if (!failed_) {
    // The reference taken here keeps the manager alive until the compilation ends.
    waiting_.emplace_back(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)));
  }
}

}  // namespace orvalis::gtk
