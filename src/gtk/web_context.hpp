// The web views' shared context: the persistent profile, the program's
// schemes, the notification grant and downloads.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gtk/gobject_ptr.hpp"
#include "gtk/main_frame_filter.hpp"
#include "lib/desktop/desktop.hpp"

namespace orvalis::gtk {

class WebContext {
 public:
  struct Folders {
    std::filesystem::path data;  // the web view's persistent profile
    std::filesystem::path cache;
    std::filesystem::path downloads;
  };

  // `channel` answers the channel's calls and must outlive the context;
  // `application` gives the running application, or null, for the
  // notifications of downloads.
  WebContext(Folders folders, const ChannelHandler& channel,
             std::function<GApplication*()> application);
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;

  // Made on first use.
  WebKitWebContext* get();
  MainFrameFilter& main_frame_filter() { return main_frame_filter_; }
  const std::filesystem::path& downloads() const { return folders_.downloads; }

  // Origins whose pages may show notifications without a prompt.
  void allow_notifications(const std::string& origin);
  // The application's action that opens the Downloads folder, which the
  // notification of a saved download activates.
  void add_download_action(GActionMap* actions);

 private:
  static void on_initialize_notifications(WebKitWebContext* context, gpointer data);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download,
                                  gpointer data);
  // A desktop notification for a download that ended.
  void notify_download(const std::filesystem::path& file, bool saved);

  Folders folders_;
  const ChannelHandler& channel_;
  std::function<GApplication*()> application_;
  GObjectPtr<WebKitWebContext> context_;
  MainFrameFilter main_frame_filter_;
  std::vector<std::string> notification_origins_;
};

}  // namespace orvalis::gtk
