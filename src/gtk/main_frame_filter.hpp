// Content rules that stop a main-frame document load on anything but the
// client's own pages and the service's, in the web process and before any
// request is made. The engine matches them against its own frame tree, so a
// page cannot pass a frame off as the main frame or the reverse. A window
// hears of each stopped load as a failed main-frame load and judges it then.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gtk/gobject_ptr.hpp"

namespace orvalis::gtk {

// The rules, in the engine's content rule format.
std::string main_frame_rules();

// What the engine reports for a load that the rules stopped.
bool stopped_by_main_frame_rules(const GError* error);

class MainFrameFilter {
 public:
  MainFrameFilter() = default;
  MainFrameFilter(const MainFrameFilter&) = delete;
  MainFrameFilter& operator=(const MainFrameFilter&) = delete;
  ~MainFrameFilter();

  // Compiles the rules off the UI thread into `folder`.
  void compile(const std::filesystem::path& folder);
  // Gives the rules to a window's content manager, now or once compiled.
  void attach(WebKitUserContentManager* content);

 private:
  static void on_saved(GObject* store, GAsyncResult* result, gpointer data);

  bool started_ = false;
  bool failed_ = false;
  WebKitUserContentFilter* filter_ = nullptr;  // kept for the program's life
  std::vector<GObjectPtr<WebKitUserContentManager>> waiting_;
};

}  // namespace orvalis::gtk
