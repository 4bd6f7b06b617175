// The engine double: fake COM objects on the engine's own header that play
// the WebView2 runtime as far as the shell sees it. They answer
// asynchronously through the message loop of the thread that made them, as
// the engine does, and record every call (calls()). Tests drive the events
// of a web view from outside (the navigation starting, a request, a popup,
// a permission, a lost process, a key).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/recorder.hpp"

namespace orvalis::engine {

// What the double has, and lacks, as a runtime of some version may.
struct Capabilities {
  HRESULT environment = S_OK;  // the result of creating the environment
  bool web_view_8 = true;      // muting
  bool web_view_13 = true;     // the profile
  bool profile_2 = true;       // clearing browsing data
  bool profile_4 = true;       // stored permission states
};
Capabilities& capabilities();

// The function the shell takes for creating the environment.
HRESULT create_environment(PCWSTR browser_folder, PCWSTR user_data_folder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// Runs `task` on a later turn of this thread's message loop.
void later(std::function<void()> task);

// Forgets every web view, the log and the capabilities.
void reset();

// What a request to a filtered address got back.
struct Response {
  bool answered = false;   // a response was set (now or through the deferral)
  bool deferred = false;   // the handler took a deferral
  bool completed = false;  // ... and completed it
  int status = 0;
  std::wstring reason;
  std::wstring headers;
  std::string body;
};

// A request that was not answered at once, to look at later.
struct PendingRequest;

struct NewWindow {
  bool handled = false;  // the engine opens nothing
  bool deferred = false;
  bool completed = false;
  bool given = false;  // a web view of the client was given for it
};

class WebView;

// One web view the shell made, in the order it made them.
class View {
 public:
  explicit View(WebView* view) : view_(view) {}
  HWND window() const;
  std::wstring source() const;
  double zoom() const;
  bool muted() const;
  std::vector<std::wstring> scripts() const;
  std::vector<std::wstring> filters() const;

  // A navigation of the main frame starts; true when the shell cancelled it.
  bool navigation_starting(const std::wstring& uri, bool redirected = false);
  // A navigation the page starts itself (a link, location.replace): the
  // hook judges it and, allowed, it commits and completes. True when it
  // went ahead.
  bool page_navigates(const std::wstring& uri);
  // A request to a filtered address, the page's origin in its Origin header.
  std::shared_ptr<Response> request(const std::wstring& uri, const std::wstring& method = L"GET",
                                    const std::wstring& origin = L"", const std::string& body = {});
  std::shared_ptr<NewWindow> new_window(const std::wstring& uri);
  // The state the shell set: DEFAULT when it left the request to the engine.
  // Pending requests show `deferred` and get their state later.
  struct Permission {
    bool deferred = false;
    bool completed = false;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  };
  std::shared_ptr<Permission> permission(COREWEBVIEW2_PERMISSION_KIND kind,
                                         const std::wstring& uri);
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // A key goes down while the page has the focus; true when the shell
  // handled it.
  bool key(UINT virtual_key);

 private:
  WebView* view_;
};

// The web views made so far.
std::vector<View> views();

}  // namespace orvalis::engine
