#include "gtk/web_context.hpp"

#include <algorithm>
#include <system_error>

#include "base/log.hpp"
#include "gtk/resources.hpp"
#include "gtk/web_process.hpp"
#include "lib/app/downloads.hpp"
#include "lib/core/startup_marks.hpp"

namespace orvalis::gtk {

namespace fs = std::filesystem;

WebContext::WebContext(Folders folders, const ChannelHandler& channel,
                       std::function<GApplication*()> application)
    : folders_(std::move(folders)), channel_(channel), application_(std::move(application)) {}

WebKitWebContext* WebContext::get() {
  if (context_) return context_.get();
  // A persistent profile per user: website data, cache and cookies survive
  // a restart.
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folders_.data.c_str(),
                   "base-cache-directory", folders_.cache.c_str(), nullptr)));
  // The web process gets a memory limit: a page that runs away is ended, and
  // the window's recovery brings the service back.
  WebKitMemoryPressureSettings* memory = web_process_memory_settings();
  context_.reset(
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(),
                                      "memory-pressure-settings", memory, nullptr)));
  webkit_memory_pressure_settings_free(memory);
  // Web content runs in a sandbox of its own (bubblewrap): of the user's
  // files it sees only the profile's folders, which the engine adds itself.
  // Where the sandbox cannot be made (user namespaces refused, bubblewrap
  // missing or broken), the engine would end the whole client when its web
  // process fails to start: it runs without it, and the log says so.
  webkit_web_context_set_sandbox_enabled(context_.get(), sandbox_usable() ? TRUE : FALSE);
  const auto cookies = folders_.data / "cookies.sqlite";
  webkit_cookie_manager_set_persistent_storage(
      webkit_web_context_get_cookie_manager(context_.get()), cookies.c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  register_page_scheme(context_.get());
  register_channel_scheme(context_.get(), &channel_);
  g_signal_connect(context_.get(), "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notifications), this);
  g_signal_connect(context_.get(), "download-started", G_CALLBACK(on_download_started), this);
  main_frame_filter_.compile(folders_.cache / "regras");
  startup_mark("web context made");
  return context_.get();
}

void WebContext::allow_notifications(const std::string& origin) {
  if (std::ranges::find(notification_origins_, origin) == notification_origins_.end()) {
    notification_origins_.push_back(origin);
  }
}

void WebContext::add_download_action(GActionMap* actions) {
  // Activating a download's notification opens the Downloads folder; the
  // action takes no path, so nothing outside can point it elsewhere.
  const GObjectPtr<GSimpleAction> open_downloads(g_simple_action_new("abrir-downloads", nullptr));
  g_signal_connect(
      open_downloads.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer folder) {
        const GObjectPtr<GFile> file(g_file_new_for_path(static_cast<fs::path*>(folder)->c_str()));
        g_autofree char* uri = g_file_get_uri(file.get());
        g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
      }),
      &folders_.downloads);
  g_action_map_add_action(actions, G_ACTION(open_downloads.get()));
}

void WebContext::on_initialize_notifications(WebKitWebContext* context, gpointer data) {
  auto* self = static_cast<WebContext*>(data);
  GList* allowed = nullptr;
  for (const auto& origin : self->notification_origins_) {
    allowed = g_list_append(allowed, webkit_security_origin_new_for_uri(origin.c_str()));
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

void WebContext::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* self = static_cast<WebContext*>(data);
  g_signal_connect(download, "decide-destination",
                   G_CALLBACK(+[](WebKitDownload* d, const gchar* suggested, gpointer folder) {
                     const auto& downloads = *static_cast<fs::path*>(folder);
                     std::error_code error;
                     fs::create_directories(downloads, error);
                     const auto path = free_download_path(downloads, suggested ? suggested : "");
                     webkit_download_set_destination(d, path.c_str());
                     return TRUE;
                   }),
                   &self->folders_.downloads);
  g_signal_connect(download, "failed",
                   G_CALLBACK(+[](WebKitDownload* d, GError* error, gpointer desktop) {
                     g_object_set_data(G_OBJECT(d), "orvalis-falhou", GINT_TO_POINTER(1));
                     // Nothing half-written stays behind, whatever the cause.
                     const char* destination = webkit_download_get_destination(d);
                     // The file's name, never its address.
                     log::write("download não concluído" +
                                (destination ? ": " + fs::path(destination).filename().string()
                                             : std::string()) +
                                " (código " + std::to_string(error ? error->code : 0) + ")");
                     if (!destination) return;
                     std::error_code ignored;
                     fs::remove(destination, ignored);
                     if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                          WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
                       static_cast<WebContext*>(desktop)->notify_download(destination, false);
                     }
                   }),
                   self);
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer desktop) {
                     if (g_object_get_data(G_OBJECT(d), "orvalis-falhou")) return;
                     if (const char* destination = webkit_download_get_destination(d)) {
                       static_cast<WebContext*>(desktop)->notify_download(destination, true);
                     }
                   }),
                   self);
}

void WebContext::notify_download(const fs::path& file, bool saved) {
  GApplication* application = application_();
  if (!application) return;
  const auto name = file.filename().string();
  const GObjectPtr<GNotification> note(
      g_notification_new(saved ? "Download concluído" : "Falha no download"));
  const auto body =
      saved ? name + " foi salvo na pasta Downloads." : "Não foi possível baixar " + name + ".";
  g_notification_set_body(note.get(), body.c_str());
  if (saved) g_notification_set_default_action(note.get(), "app.abrir-downloads");
  g_application_send_notification(application, nullptr, note.get());
}

}  // namespace orvalis::gtk
