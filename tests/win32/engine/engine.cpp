/*
 * A test double for the WebView2 engine, run inside the test process. Calls from the code under
 * test are logged through calls(), and answers that the engine gives asynchronously go through
 * later(), which queues a task and posts a message to a hidden window. The path runs from
 * create_environment to Environment, Controller and WebView, whose views collect in made(). Tests
 * take them from views() and raise events through View, which calls the registered handlers
 * directly and returns what they decided. The thread must pump messages for queued tasks to run,
 * and reset() clears the shared state between tests.
 */
#include "engine/engine.hpp"

#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <utility>

#include "engine/stubs.hpp"

namespace orvalis::engine {

// Created at first use and handed out by reference, so tests can read or clear the same log.
// Unlike the task queue it has no lock of its own.
std::vector<std::string>& calls() {
  static std::vector<std::string> log;
  return log;
}

// Interface flags are read at each QueryInterface, so a test has to set them before the client
// asks. The environment result is read when create_environment is called.
Capabilities& capabilities() {
  static Capabilities current;
  return current;
}

namespace fake {

std::string narrow(std::wstring_view text) {
  std::string result;
  for (wchar_t c : text) result += c < 128 ? static_cast<char>(c) : '?';
  return result;
}

// Follows the COM rule for returned strings: the callee allocates with CoTaskMemAlloc and the
// caller frees with CoTaskMemFree. The size includes the terminator, so "GET" takes 4 units, 8
// bytes.
HRESULT copy_out(const std::wstring& value, LPWSTR* out) {
  if (!out) return E_POINTER;
  const auto bytes = (value.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(::CoTaskMemAlloc(bytes));
  std::memcpy(*out, value.c_str(), bytes);
  return S_OK;
}

// IUnknown for a stub: the interfaces it answers to, counted references.
template <class Stub>
class Object : public Stub {
 public:
  // Refusing an interface here is how the double plays an older runtime: the client sees
  // E_NOINTERFACE and a null pointer. One pointer serves every accepted ID because the stub
  // implements the whole chain of interfaces.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || answers(riid)) {
      *object = static_cast<Stub*>(this);
      // The pointer handed out carries its own reference, which the caller releases.
      this->AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The count is copied before the delete, since no member may be touched afterwards.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Virtual, so that the delete in Release also runs the derived class's destructor.
  virtual ~Object() = default;
  // Says which interface IDs besides IUnknown are accepted. Matching is by exact ID, so a class
  // has to name the older interfaces it inherits from as well.
  virtual bool answers(REFIID riid) const = 0;

 private:
  // Starts at 1: whoever calls new owns the first reference. That is why fresh objects either go
  // straight into an out parameter or into a Ref with add = false.
  std::atomic<ULONG> references_{1};
};

bool one_of(REFIID riid, std::initializer_list<const IID*> ids) {
  for (const IID* id : ids) {
    if (IsEqualIID(riid, *id)) return true;
  }
  return false;
}

// Holds a reference; the double's own small owning pointer.
template <class T>
struct Ref {
  T* p = nullptr;
  Ref() = default;
  // add = true shares an object owned elsewhere; add = false takes over the reference that new
  // created. Mixing them up leaks the object or frees it too early.
  explicit Ref(T* object, bool add = true) : p(object) {
    if (p && add) p->AddRef();
  }
  // Declaring the copy leaves the type without a move constructor, so std::move on a Ref also
  // copies and counts one more reference.
  Ref(const Ref& other) : Ref(other.p) {}
  // The argument is a copy, and after the swap its destructor releases the old object. This also
  // keeps self-assignment from dropping the last reference.
  Ref& operator=(Ref other) {
    std::swap(p, other.p);
    return *this;
  }
  ~Ref() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// --- the loop's queue ----------------------------------------------------------

constexpr wchar_t kQueueClass[] = L"Orvalis.EngineDouble";
// Taken from the WM_APP range, which Windows leaves to applications for private messages.
constexpr UINT kRun = WM_APP + 77;

// Guards the queue alone, so that later() may be called from another thread than the one running
// the tasks.
std::mutex queue_mutex;
std::deque<std::function<void()>> queue;

// Each message runs at most one task, first in, first out, so other window messages get their turn
// between two engine steps.
LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message != kRun) return ::DefWindowProcW(window, message, w, l);
  std::function<void()> task;
  {
    // The lock ends with this block, before the task runs. Tasks may call later(), which takes the
    // same mutex and would otherwise deadlock.
    std::lock_guard lock(queue_mutex);
    // reset() empties the queue but not the messages already posted, so a message can arrive with
    // no task left for it.
    if (queue.empty()) return 0;
    task = std::move(queue.front());
    queue.pop_front();
  }
  task();
  return 0;
}

// Windows delivers a window's messages on the thread that created it. The first call decides that
// thread, so the first later() has to come from the thread that pumps messages.
HWND queue_window() {
  static HWND window = [] {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = queue_procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kQueueClass;
    ::RegisterClassExW(&type);
    // A message-only window: it never appears on screen and exists just to receive kRun.
    return ::CreateWindowExW(0, kQueueClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
  }();
  return window;
}

// --- small objects --------------------------------------------------------------

class Deferral final : public Object<StubICoreWebView2Deferral> {
 public:
  // The callback lets each kind of event args note completion in its own result object.
  explicit Deferral(std::function<void()> completed) : completed_(std::move(completed)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    record("Deferral.Complete");
    // The callback is emptied before it runs, so a second Complete is logged but reports nothing
    // again.
    if (completed_) std::exchange(completed_, {})();
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return one_of(riid, {&IID_ICoreWebView2Deferral}); }

 private:
  std::function<void()> completed_;
};

// Keeps no values: a setting shows up in the log alone, with the BOOL as a number, such as
// "Settings.put_AreDevToolsEnabled 0" for FALSE.
class Settings final : public Object<StubICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override {
    record("Settings.put_IsZoomControlEnabled " + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    record("Settings.put_AreDevToolsEnabled " + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) override {
    record("Settings.put_AreHostObjectsAllowed " + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) override {
    record("Settings.put_IsWebMessageEnabled " + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override {
    record("Settings.put_IsStatusBarEnabled " + std::to_string(value));
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return one_of(riid, {&IID_ICoreWebView2Settings}); }
};

class Headers final : public Object<StubICoreWebView2HttpRequestHeaders> {
 public:
  explicit Headers(std::map<std::wstring, std::wstring> values) : values_(std::move(values)) {}
  // The name has to match in exact case. Requests store just "Origin", so asking for "origin"
  // gives the not found error.
  HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) override {
    const auto found = values_.find(name);
    if (found == values_.end()) return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    return copy_out(found->second, value);
  }

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2HttpRequestHeaders});
  }

 private:
  std::map<std::wstring, std::wstring> values_;
};

class Request final : public Object<StubICoreWebView2WebResourceRequest> {
 public:
  Request(std::wstring uri, std::wstring method, std::wstring origin, std::string body)
      : uri_(std::move(uri)),
        method_(std::move(method)),
        origin_(std::move(origin)),
        body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    return copy_out(method_, method);
  }
  // An empty body gives a null stream together with S_OK, so the client must check the pointer
  // too. SHCreateMemStream copies the bytes, which lets the stream outlive this request.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = body_.empty() ? nullptr
                             : ::SHCreateMemStream(reinterpret_cast<const BYTE*>(body_.data()),
                                                   static_cast<UINT>(body_.size()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    std::map<std::wstring, std::wstring> values;
    // A request without an origin has no such header at all, rather than an empty one.
    if (!origin_.empty()) values[L"Origin"] = origin_;
    *headers = new Headers(values);
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2WebResourceRequest});
  }

 private:
  std::wstring uri_, method_, origin_;
  std::string body_;
};

// Carries what CreateWebResourceResponse was given until put_Response copies it to the test's
// result.
class ResourceResponse final : public Object<StubICoreWebView2WebResourceResponse> {
 public:
  Response content;

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2WebResourceResponse});
  }
};

// Writes the client's answer into a Response shared with the test. The sharing lets an answer
// given after the event handler has returned still reach it.
class ResourceArgs final : public Object<StubICoreWebView2WebResourceRequestedEventArgs> {
 public:
  ResourceArgs(Ref<Request> request, std::shared_ptr<Response> response)
      : request_(std::move(request)), response_(std::move(response)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    // The caller gets a reference of its own; the args object keeps the one it holds.
    request_->AddRef();
    *request = request_.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // The cast holds only for objects made by this double's CreateWebResourceResponse.
    auto* ours = static_cast<ResourceResponse*>(response);
    // The assignment below overwrites the whole struct, and the content never had deferred set.
    // Without saving it, a handler that took a deferral and then answered would look as if it had
    // answered at once.
    const bool deferred = response_->deferred;
    *response_ = ours->content;
    response_->answered = true;
    response_->deferred = deferred;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    response_->deferred = true;
    // The deferral captures the shared result, not this object, which may be gone by the time
    // Complete is called.
    auto response = response_;
    *deferral = new Deferral([response] { response->completed = true; });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH;
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2WebResourceRequestedEventArgs});
  }

 private:
  Ref<Request> request_;
  std::shared_ptr<Response> response_;
};

// Carries one navigation to the client's hook. WebView::navigation reads cancelled once Invoke
// returns, so the decision has to be made inside the handler.
class NavigationArgs final : public Object<StubICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationArgs(std::wstring uri, bool redirected)
      : uri_(std::move(uri)), redirected_(redirected) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* redirected) override {
    *redirected = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    *cancel = cancelled;
    return S_OK;
  }
  bool cancelled = false;

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2NavigationStartingEventArgs});
  }

 private:
  std::wstring uri_;
  bool redirected_;
};

// Notes in the shared result whether the client supplied a view, handled the request or deferred
// it.
class NewWindowArgs final : public Object<StubICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(std::wstring uri, std::shared_ptr<NewWindow> result)
      : uri_(std::move(uri)), result_(std::move(result)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  // Keeps only whether a view was given, not which one, and takes no reference to it.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* view) override {
    result_->given = view != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    result_->handled = handled != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    result_->deferred = true;
    auto result = result_;
    *deferral = new Deferral([result] { result->completed = true; });
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2NewWindowRequestedEventArgs});
  }

 private:
  std::wstring uri_;
  std::shared_ptr<NewWindow> result_;
};

// State goes both ways: get_State reads what the shared result holds at that moment, so a handler
// sees an earlier put_State, and the test sees the last one.
class PermissionArgs final : public Object<StubICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring uri,
                 std::shared_ptr<View::Permission> result)
      : kind_(kind), uri_(std::move(uri)), result_(std::move(result)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return copy_out(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
    *user = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    *state = result_->state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    result_->state = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    result_->deferred = true;
    auto result = result_;
    *deferral = new Deferral([result] { result->completed = true; });
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2PermissionRequestedEventArgs});
  }

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::wstring uri_;
  std::shared_ptr<View::Permission> result_;
};

class ProcessFailedArgs final : public Object<StubICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2ProcessFailedEventArgs});
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Reports each key as a key down event; View::key reads handled after the handler returns.
class KeyArgs final : public Object<StubICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  explicit KeyArgs(UINT key) : key_(key) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    *kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    *key = key_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  bool handled = false;

 protected:
  bool answers(REFIID riid) const override {
    return one_of(riid, {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs});
  }

 private:
  UINT key_;
};

class Profile final : public Object<StubICoreWebView2Profile4> {
 public:
  HRESULT STDMETHODCALLTYPE
  ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    record("Profile.ClearBrowsingDataAll");
    // The task runs after this call has returned, when the client may have released its handler.
    // The Ref captured by the lambda keeps it alive until then.
    Ref<ICoreWebView2ClearBrowsingDataCompletedHandler> held(handler);
    later([held] { held->Invoke(S_OK); });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetPermissionState(
      COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin, COREWEBVIEW2_PERMISSION_STATE state,
      ICoreWebView2SetPermissionStateCompletedHandler* handler) override {
    // Kind and state are logged as their enum numbers, so expected log lines have to use numbers
    // as well.
    record("Profile.SetPermissionState " + std::to_string(kind) + " " + narrow(origin) + " " +
           std::to_string(state));
    Ref<ICoreWebView2SetPermissionStateCompletedHandler> held(handler);
    later([held] {
      // The handler is optional for this call; without one, the task does nothing.
      if (held) held->Invoke(S_OK);
    });
    return S_OK;
  }

 protected:
  // The base profile and Profile3 are accepted in every setup, while 2 and 4 each hang on their
  // own flag. A test can thus offer one without the other.
  bool answers(REFIID riid) const override {
    const auto& can = capabilities();
    return one_of(riid, {&IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile3}) ||
           (can.profile_2 && IsEqualIID(riid, IID_ICoreWebView2Profile2)) ||
           (can.profile_4 && IsEqualIID(riid, IID_ICoreWebView2Profile4));
  }
};

}  // namespace fake
using namespace fake;

// --- the web view ---------------------------------------------------------------

class WebView final : public Object<StubICoreWebView2_13> {
 public:
  // The parent window is only remembered for View::window(); the view neither owns nor changes it.
  explicit WebView(HWND parent) : window(parent) {}

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new Settings();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return copy_out(source, uri); }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record("Navigate " + narrow(uri));
    // Copied because the caller's string need only last for this call, while the task runs later.
    std::wstring target = uri;
    Ref<WebView> self(this);
    // The engine starts the navigation on a later turn, asks the hook, then
    // commits and completes it.
    later([self, target] {
      // A cancelled navigation stops here: the source keeps its old value and no further event
      // fires. Otherwise the source changes first, so both handlers already see the new address.
      if (self->navigation(target, false)) return;
      self->source = target;
      self->fire_simple(self->content_loading);
      self->fire_simple(self->navigation_completed);
    });
    return S_OK;
  }
  // The script is logged but not run, and the completion handler is not called.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    record("ExecuteScript " + narrow(script));
    return S_OK;
  }
  // Keeps the text for View::scripts(). Here too the completion handler is left uncalled.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
    record("AddScriptToExecuteOnDocumentCreated");
    scripts.emplace_back(script);
    return S_OK;
  }
  // Filters are stored for tests to inspect. They do not select requests: View::request raises the
  // event for whatever address it is given.
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    record("AddWebResourceRequestedFilter " + narrow(uri));
    filters.emplace_back(uri);
    return S_OK;
  }

// Defines one add_ method per event. A view holds one handler for each event, so registering again
// replaces and releases the former. Tokens count up from 1 across all events of the view.
#define ORVALIS_EVENT(Name, Handler, field)                                                        \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    record("add_" #Name);                                                                          \
    field = Ref<Handler>(handler);                                                                 \
    if (token) token->value = ++tokens_;                                                           \
    return S_OK;                                                                                   \
  }
  ORVALIS_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                navigation_starting)
  ORVALIS_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler,
                resource_requested)
  ORVALIS_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window)
  ORVALIS_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler, permission)
  ORVALIS_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed)
  ORVALIS_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                navigation_completed)
  ORVALIS_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading)
#undef ORVALIS_EVENT

  HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) override {
    record("put_IsMuted " + std::to_string(value));
    muted = value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) override {
    record("get_Profile");
    *value = new Profile();
    return S_OK;
  }

  // Asks the client's hook and returns true when it cancelled. With no hook registered, nothing
  // can object and the navigation goes ahead.
  bool navigation(const std::wstring& uri, bool redirected) {
    if (!navigation_starting) return false;
    // Adopts the reference from new, so the args live until cancelled has been read and are then
    // freed, unless the handler kept a reference.
    Ref<NavigationArgs> args(new NavigationArgs(uri, redirected), false);
    navigation_starting->Invoke(this, args.p);
    return args->cancelled;
  }
  template <class Handler>
  void fire_simple(const Ref<Handler>& handler) {
    // The args pointer is null, so handlers for these events must not read from it.
    if (handler) handler->Invoke(this, nullptr);
  }

  // Public state, because Controller and View both work on it directly.
  HWND window;
  std::wstring source;
  bool muted = false;
  double zoom = 1.0;
  std::vector<std::wstring> scripts;
  std::vector<std::wstring> filters;
  Ref<ICoreWebView2NavigationStartingEventHandler> navigation_starting;
  Ref<ICoreWebView2WebResourceRequestedEventHandler> resource_requested;
  Ref<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Ref<ICoreWebView2PermissionRequestedEventHandler> permission;
  Ref<ICoreWebView2ProcessFailedEventHandler> process_failed;
  Ref<ICoreWebView2NavigationCompletedEventHandler> navigation_completed;
  Ref<ICoreWebView2ContentLoadingEventHandler> content_loading;
  // Registered on the controller but kept here, since View reaches only the web view.
  Ref<ICoreWebView2AcceleratorKeyPressedEventHandler> key;

 protected:
  // Three tiers: up to version 7 every time, 8 to 12 with web_view_8, and 13 with both flags.
  // Setting web_view_13 alone still refuses 13, because an interface never comes without the ones
  // it builds on.
  bool answers(REFIID riid) const override {
    const auto& can = capabilities();
    if (one_of(riid, {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3,
                      &IID_ICoreWebView2_4, &IID_ICoreWebView2_5, &IID_ICoreWebView2_6,
                      &IID_ICoreWebView2_7})) {
      return true;
    }
    if (one_of(riid, {&IID_ICoreWebView2_8, &IID_ICoreWebView2_9, &IID_ICoreWebView2_10,
                      &IID_ICoreWebView2_11, &IID_ICoreWebView2_12})) {
      return can.web_view_8;
    }
    return IsEqualIID(riid, IID_ICoreWebView2_13) && can.web_view_13 && can.web_view_8;
  }

 private:
  long long tokens_ = 0;
};

namespace fake {

// Holds a reference to every view since the last reset, in order of creation. A view can so be
// inspected even after the client has released its controller.
std::vector<Ref<WebView>>& made() {
  static std::vector<Ref<WebView>> list;
  return list;
}

// Creates its web view and adopts it. The calls on size, visibility, focus and closing are logged
// and change nothing else.
class Controller final : public Object<StubICoreWebView2Controller> {
 public:
  explicit Controller(HWND window) : view_(new WebView(window), false) {}
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    view_->AddRef();
    *view = view_.p;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT) override {
    record("put_Bounds");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
    record("put_IsVisible " + std::to_string(value));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override {
    record("put_ZoomFactor " + std::to_string(value));
    // Stored on the view so that View::zoom() can report it, as the test has no access to the
    // controller.
    view_->zoom = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    record("MoveFocus");
    return S_OK;
  }
  // The view remains in made() after this, and its handlers remain registered.
  HRESULT STDMETHODCALLTYPE Close() override {
    record("Close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                            EventRegistrationToken* token) override {
    record("add_AcceleratorKeyPressed");
    view_->key = Ref<ICoreWebView2AcceleratorKeyPressedEventHandler>(handler);
    if (token) token->value = 1;
    return S_OK;
  }
  Ref<WebView> view() const { return view_; }

 protected:
  bool answers(REFIID riid) const override { return one_of(riid, {&IID_ICoreWebView2Controller}); }

 private:
  Ref<WebView> view_;
};

class Environment final : public Object<StubICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    record("CreateCoreWebView2Controller");
    Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
    later([held, parent] {
      // This Ref lets go after Invoke, so the client has to take its own reference inside the
      // handler to keep the controller.
      Ref<Controller> controller(new Controller(parent), false);
      // Listed before the handler runs, so views() already includes the new view during the
      // callback.
      made().push_back(controller->view());
      held->Invoke(S_OK, controller.p);
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** response) override {
    auto* made = new ResourceResponse();
    made->content.status = status;
    // A null pointer must not reach a std::wstring, so missing text becomes empty.
    made->content.reason = reason ? reason : L"";
    made->content.headers = headers ? headers : L"";
    if (content) {
      char buffer[4096];
      ULONG got = 0;
      // Reads to the end in blocks: 10000 bytes come as 4096, 4096 and 1808. The check on got is
      // what ends the loop, because reading at the end of a stream may still report success.
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) {
        made->content.body.append(buffer, got);
      }
    }
    *response = made;
    return S_OK;
  }

 protected:
  bool answers(REFIID riid) const override { return one_of(riid, {&IID_ICoreWebView2Environment}); }
};

}  // namespace fake
using namespace fake;

// Queues the task before posting, so that the message finds it. The lock is released in between,
// as the window may have to be created first.
void later(std::function<void()> task) {
  {
    std::lock_guard lock(queue_mutex);
    queue.push_back(std::move(task));
  }
  ::PostMessageW(queue_window(), kRun, 0, 0);
}

// To be called between tests. It drops the views, the log and tasks that have not run, and puts
// the capabilities back to their defaults.
void reset() {
  made().clear();
  calls().clear();
  capabilities() = {};
  std::lock_guard lock(queue_mutex);
  queue.clear();
}

// Returns S_OK even when a failure is set up: the client learns of it in the handler, on a later
// turn of the loop.
HRESULT create_environment(PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  calls().push_back("CreateCoreWebView2EnvironmentWithOptions " +
                    narrow(user_data_folder ? user_data_folder : L""));
  Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(handler);
  // Read now rather than in the task, so changing the capabilities afterwards does not alter an
  // environment already asked for.
  const HRESULT result = capabilities().environment;
  later([held, result] {
    if (FAILED(result)) {
      // On failure the handler gets a null environment and has to check the result first.
      held->Invoke(result, nullptr);
      return;
    }
    Ref<Environment> environment(new Environment(), false);
    held->Invoke(S_OK, environment.p);
  });
  return S_OK;
}

// --- the view as the tests drive it --------------------------------------------

std::vector<View> views() {
  // Keeps the order of creation, so the first window's view is at index 0. Views still waiting in
  // the queue are not in it yet.
  std::vector<View> list;
  for (auto& view : made()) list.emplace_back(view.p);
  return list;
}

HWND View::window() const { return view_->window; }
std::wstring View::source() const { return view_->source; }
double View::zoom() const { return view_->zoom; }
bool View::muted() const { return view_->muted; }
std::vector<std::wstring> View::scripts() const { return view_->scripts; }
std::vector<std::wstring> View::filters() const { return view_->filters; }

// Asks the hook alone and returns true if it cancelled. Nothing is committed: the source stays as
// it was and no other event fires.
bool View::navigation_starting(const std::wstring& uri, bool redirected) {
  return view_->navigation(uri, redirected);
}

// Plays a page that navigates by itself: no Navigate entry in the log and no queue, as everything
// happens before the return. True means that it went through, the reverse of navigation_starting.
bool View::page_navigates(const std::wstring& uri) {
  if (view_->navigation(uri, false)) return false;
  view_->source = uri;
  view_->fire_simple(view_->content_loading);
  view_->fire_simple(view_->navigation_completed);
  return true;
}

std::shared_ptr<Response> View::request(const std::wstring& uri, const std::wstring& method,
                                        const std::wstring& origin, const std::string& body) {
  // Without a handler the result comes back as constructed. With one, an immediate answer is
  // filled in on return; after a deferral the test must run the loop and look at the same object
  // again.
  auto response = std::make_shared<Response>();
  if (!view_->resource_requested) return response;
  Ref<Request> request(new Request(uri, method, origin, body), false);
  Ref<ResourceArgs> args(new ResourceArgs(request, response), false);
  view_->resource_requested->Invoke(view_, args.p);
  return response;
}

std::shared_ptr<NewWindow> View::new_window(const std::wstring& uri) {
  auto result = std::make_shared<NewWindow>();
  if (!view_->new_window) return result;
  // The args share the result, so a deferral completed after this function returns still shows up
  // in it.
  Ref<NewWindowArgs> args(new NewWindowArgs(uri, result), false);
  view_->new_window->Invoke(view_, args.p);
  return result;
}

std::shared_ptr<View::Permission> View::permission(COREWEBVIEW2_PERMISSION_KIND kind,
                                                   const std::wstring& uri) {
  auto result = std::make_shared<Permission>();
  // With no handler registered, the state stays at the default of Permission, as nobody decided.
  if (!view_->permission) return result;
  Ref<PermissionArgs> args(new PermissionArgs(kind, uri, result), false);
  view_->permission->Invoke(view_, args.p);
  return result;
}

// Simulates a failed engine process of the given kind; the web view itself remains usable
// afterwards.
void View::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  if (!view_->process_failed) return;
  Ref<ProcessFailedArgs> args(new ProcessFailedArgs(kind), false);
  view_->process_failed->Invoke(view_, args.p);
}

bool View::key(UINT virtual_key) {
  if (!view_->key) return false;
  Ref<KeyArgs> args(new KeyArgs(virtual_key), false);
  // The sender would be the controller, which View does not have, so handlers get null and must
  // not use it.
  view_->key->Invoke(nullptr, args.p);
  return args->handled;
}

}  // namespace orvalis::engine
