// The web view shell against the engine double: what the shell asks of the
// engine, and what it answers to the engine's events.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "base/win32/text.hpp"
#include "engine/engine.hpp"
#include "lib/app/app_state.hpp"
#include "lib/app/page_commands.hpp"
#include "lib/core/config.hpp"
#include "lib/pages/channel.hpp"
#include "lib/pages/page_server.hpp"
#include "lib/store/settings_store.hpp"
#include "lib/store/window_state_keeper.hpp"
#include "win32/desktop.hpp"

namespace orvalis::win32 {
namespace {

using namespace std::chrono_literals;

// Each origin in both forms: UTF-8 for the shell's interface, wide for the engine's. They end
// without a slash, as the paths added to them begin with one.
const std::string kService(config::kServiceOrigin);
const std::string kPages(config::kPrivateOrigin);
const std::wstring kServiceW = widen(kService);
const std::wstring kPagesW = widen(kPages);
const std::wstring kChannelW = widen(config::kChannelHttpOrigin);

// Turns the loop until `done` holds or two seconds pass.
bool pump_until(const std::function<bool()>& done) {
  // A condition that already holds returns true without any message being handled. The clock is
  // read only between messages, so a slow handler can run past the limit.
  const auto until = std::chrono::steady_clock::now() + 2s;
  MSG message{};
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // PeekMessageW returns at once when the queue is empty. The wait that follows ends with the
    // next message or after 10 ms, so a condition that changes without a message is noticed too.
    if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    } else {
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
  }
  return true;
}

LoopHandlers on_ready(std::function<void()> ready) {
  LoopHandlers handlers;
  handlers.ready = std::move(ready);
  return handlers;
}

// Turns the loop for 100 ms, well inside the limit of pump_until. It gives posted work time to
// run, and gives something that must not happen the chance to show itself.
void pump_a_while() {
  const auto until = std::chrono::steady_clock::now() + 100ms;
  pump_until([&] { return std::chrono::steady_clock::now() > until; });
}

// Compares the whole entry, arguments included, with the calls the engine double has recorded.
bool logged(const std::string& call) {
  for (const auto& made : engine::calls()) {
    if (made == call) return true;
  }
  return false;
}

// For entries whose arguments the caller does not know or does not care about.
bool logged_prefix(const std::string& prefix) {
  for (const auto& made : engine::calls()) {
    if (made.starts_with(prefix)) return true;
  }
  return false;
}

// Expects lines of the form Name: value, ended by a line break, and matches the name with its
// case. The 2 skips the colon and the space. Without a line break after the value, substr takes
// the rest of the text.
std::string header(const std::wstring& headers, const std::string& name) {
  const auto text = narrow(headers);
  const auto at = text.find(name + ": ");
  if (at == std::string::npos) return {};
  const auto start = at + name.size() + 2;
  return text.substr(start, text.find("\r\n", start) - start);
}

class ShellTest : public ::testing::Test {
 protected:
  // The double's views and calls are shared by all tests of the program. The members are built
  // before this body runs, so the log starts empty after the desktop's construction.
  ShellTest() { engine::reset(); }

  // The hooks keep a pointer to the fixture, so a window made from this must not outlive it.
  WindowSpec main_spec() {
    WindowSpec spec;
    spec.label = "main";
    spec.url = kPages + "/index.html";
    spec.title = "Orvalis";
    spec.width = 800;
    spec.height = 600;
    spec.min_width = 400;
    spec.min_height = 300;
    spec.centered = true;
    spec.init_script = "window.__marca = 1;";
    // Notes each URL before judging it. Only refused https addresses count as handed out: a file
    // address ends up in judged but not in handed_out.
    spec.navigation_hook = [this](const std::string& url) {
      judged.push_back(url);
      if (url.starts_with(kService) || url.starts_with(kPages)) return NavigationVerdict::kAllow;
      if (url.starts_with("https://")) handed_out.push_back(url);
      return NavigationVerdict::kRefuse;
    };
    // Stricter than the navigation hook: the service may open windows, the program's own pages may
    // not.
    spec.popup_hook = [this](const std::string& url) {
      return url.starts_with(kService) ? NavigationVerdict::kAllow : NavigationVerdict::kRefuse;
    };
    return spec;
  }

  // Runs `scenario` with the main window made and its web view ready, then
  // ends the loop.
  void with_main_window(const std::function<void(WebWindow&, engine::View&)>& scenario) {
    // Tests fill in the listener's callbacks before calling this helper, and it is set before the
    // loop runs so that the first window's events reach it.
    desktop.set_window_listener(listener);
    // A failed ASSERT inside the ready handler leaves only that handler, so ran tells the test
    // whether the scenario was reached at all.
    bool ran = false;
    const auto status = desktop.run(on_ready([&] {
      auto window = desktop.create_window(main_spec());
      ASSERT_TRUE(window) << window.error();
      // create_window returns before the web view exists. The scenario may start only when the
      // first view is there and has been given an address.
      ASSERT_TRUE(pump_until(
          [] { return !engine::views().empty() && !engine::views()[0].source().empty(); }));
      auto view = engine::views()[0];
      scenario(**window, view);
      ran = true;
      desktop.request_exit();
    }));
    ASSERT_TRUE(status) << status.error();
    EXPECT_TRUE(ran);
  }

  // Takes the double's factory in place of the real runtime's, which is what lets the tests read
  // the shell's calls and raise events.
  Win32Desktop desktop{engine::create_environment};
  WindowListener listener;
  std::vector<std::string> judged;
  std::vector<std::string> handed_out;
};

TEST_F(ShellTest, MainWindowGetsItsWebViewSettingsFiltersAndScripts) {
  with_main_window([&](WebWindow& window, engine::View& view) {
    EXPECT_EQ(view.source(), kPagesW + L"/index.html");
    // The environment's data under the per-user local folder.
    ASSERT_TRUE(logged_prefix("CreateCoreWebView2EnvironmentWithOptions "));
    // Looks at each such call and not just the first, so a second environment with its data
    // elsewhere would fail as well.
    for (const auto& call : engine::calls()) {
      if (call.starts_with("CreateCoreWebView2EnvironmentWithOptions ")) {
        EXPECT_NE(
            call.find("AppData\\Local\\" + std::string(config::kAppIdentifier) + "\\WebView2"),
            std::string::npos)
            << call;
      }
    }
    // The engine has both features on by default, so they have to be switched off with an explicit
    // 0.
    EXPECT_TRUE(logged("Settings.put_IsZoomControlEnabled 0"));
    EXPECT_TRUE(logged("Settings.put_AreHostObjectsAllowed 0"));
    // Exactly two filters, each covering every path of its origin: requests to other hosts are not
    // meant to pass through the shell.
    EXPECT_EQ(view.filters(), (std::vector<std::wstring>{kPagesW + L"/*", kChannelW + L"/*"}));
    // The channel for the program's pages, the window's script for the top
    // frame only.
    const auto scripts = view.scripts();
    ASSERT_EQ(scripts.size(), 2u);
    // The engine runs these scripts in frames too and for whatever page is loaded, so each has to
    // carry its own guard: the first checks the origin, the second that it is in the top window.
    EXPECT_NE(scripts[0].find(L"location.origin === \"" + kPagesW + L"\""), std::wstring::npos);
    EXPECT_EQ(scripts[1], L"if (window.top === window) {\nwindow.__marca = 1;\n}\n");
    // The inner size in logical pixels at the window's scale, centred.
    RECT client{};
    ::GetClientRect(view.window(), &client);
    const UINT dpi = ::GetDpiForWindow(view.window());
    // The client area starts at 0, so right and bottom are its width and height. At 144 dpi 800
    // becomes 800 * 144 / 96 = 1200 and 600 becomes 900; at 96 dpi both stay as they are.
    EXPECT_EQ(client.right, MulDiv(800, static_cast<int>(dpi), 96));
    EXPECT_EQ(client.bottom, MulDiv(600, static_cast<int>(dpi), 96));
    EXPECT_TRUE(window.snapshot().visible);
    EXPECT_EQ(*window.url(), kPages + "/index.html");
  });
}

TEST_F(ShellTest, PrivateOriginAndChannelAreAnsweredByTheCore) {
  const auto folder = std::filesystem::temp_directory_path() / "orvalis-shell-test";
  // Settings left by an earlier run would otherwise be loaded by the store.
  std::filesystem::remove_all(folder);
  SettingsStore store(folder / "settings.json");
  AppState state;
  WindowStateKeeper keeper(folder / ".window-state.json");
  Services services{desktop, store, state, keeper};
  PageCommands commands(services, [] { return true; });
  std::function<void(ChannelResponse)> held;
  desktop.set_channel_handler([&](const ChannelRequest& request, auto respond) {
    if (request.path == "/late") {
      // Keeping the responder and returning leaves the request open; nothing is sent until held is
      // called further down.
      held = std::move(respond);  // answered later, through the deferral
      return;
    }
    handle_channel_request(commands.dispatcher(), request, std::move(respond));
  });
  with_main_window([&](WebWindow&, engine::View& view) {
    const auto page = view.request(kPagesW + L"/index.html");
    // Asks the page server directly for what the shell has to pass on, so the test still holds
    // when the page's content changes.
    const auto expected = serve_page("/index.html");
    // Checked without turning the loop: pages are answered within the event itself, unlike the
    // channel's requests below.
    ASSERT_TRUE(page->answered);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body, expected.body);
    EXPECT_EQ(header(page->headers, "Content-Type"), expected.content_type);
    EXPECT_EQ(header(page->headers, "Content-Security-Policy"), content_security_policy());

    const auto missing = view.request(kPagesW + L"/nada.html");
    EXPECT_EQ(missing->status, 404);

    struct Case {
      std::wstring origin;
      std::string body;
      int status;
    };
    // The same command from the program's page, from the service's origin, which is refused, and
    // with a body one byte over the limit, the smallest that must be rejected.
    const Case cases[] = {
        {kPagesW, "{}", 200},
        {kServiceW, "{}", 403},
        {kPagesW, std::string(kMaxChannelBody + 1, ' '), 413},
    };
    for (const auto& c : cases) {
      const auto answer = view.request(kChannelW + L"/get_settings", L"POST", c.origin, c.body);
      ASSERT_TRUE(pump_until([&] { return answer->completed; })) << c.status;
      EXPECT_TRUE(answer->deferred);
      EXPECT_EQ(answer->status, c.status);
      // The header names the program's pages even when the service is the one asking, so the
      // browser's rules also keep the service's scripts from reading the answer.
      EXPECT_EQ(header(answer->headers, "Access-Control-Allow-Origin"), kPages);
      if (c.status == 200) {
        EXPECT_NE(answer->body.find("pagina_inicial"), std::string::npos) << answer->body;
      }
    }

    const auto late = view.request(kChannelW + L"/late", L"POST", kPagesW, "{}");
    // Gives the shell time to answer on its own, which it must not do while the handler still
    // holds the responder.
    pump_a_while();
    EXPECT_TRUE(late->deferred);
    EXPECT_FALSE(late->answered);
    ASSERT_TRUE(held);
    // The handler returned long ago, yet answering now fills in the response and completes the
    // deferral within this very call.
    held({200, {{"Content-Type", "application/json"}}, "true"});
    EXPECT_TRUE(late->answered);
    EXPECT_TRUE(late->completed);
    EXPECT_EQ(late->body, "true");

    // Another host's requests are the engine's.
    EXPECT_FALSE(view.request(kServiceW + L"/grade")->answered);
  });
  std::filesystem::remove_all(folder);
}

TEST_F(ShellTest, NavigationsOfTheMainFrameMeetTheHook) {
  with_main_window([&](WebWindow&, engine::View& view) {
    struct Case {
      std::wstring uri;
      bool redirected;
      bool cancelled;
      bool outside;
    };
    // The service's addresses pass whether redirected or not, and a redirect to another host is
    // stopped like a direct visit. The file address is refused without being handed to anyone.
    const Case cases[] = {
        {kServiceW + L"/grade", false, false, false},
        {kServiceW + L"/login", true, false, false},
        {L"https://outro.example/pagina", false, true, true},
        {L"https://outro.example/redirecionado", true, true, true},
        {L"file:///C:/windows/win.ini", false, true, false},
    };
    for (const auto& c : cases) {
      handed_out.clear();
      judged.clear();
      EXPECT_EQ(view.navigation_starting(c.uri, c.redirected), c.cancelled) << narrow(c.uri);
      // The hook must see each navigation exactly once, with its address unchanged.
      EXPECT_EQ(judged, std::vector<std::string>{narrow(c.uri)});
      EXPECT_EQ(handed_out.size(), c.outside ? 1u : 0u) << narrow(c.uri);
    }
  });
}

TEST_F(ShellTest, NewWindowsOfTheServiceBecomeWindowsOfTheClient) {
  with_main_window([&](WebWindow&, engine::View& view) {
    const auto outside = view.new_window(L"https://outro.example/");
    // Marked as handled with no window given, so the engine opens none. The refusal is settled
    // within the event and needs no deferral.
    EXPECT_TRUE(outside->handled);
    EXPECT_FALSE(outside->deferred);

    const auto inside = view.new_window(kServiceW + L"/relatorio");
    // The popup needs a web view of its own, which takes turns of the loop to make, so the engine
    // is kept waiting through a deferral.
    EXPECT_TRUE(inside->deferred);
    ASSERT_TRUE(pump_until([&] { return inside->completed; }));
    EXPECT_TRUE(inside->given);
    // Giving the engine a window takes the place of marking the request as handled.
    EXPECT_FALSE(inside->handled);
    auto popup = desktop.find_window("popup-1");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->snapshot().visible);
    // The popup was given to the engine, which navigates it: the shell does not.
    ASSERT_EQ(engine::views().size(), 2u);
    EXPECT_TRUE(engine::views()[1].source().empty());
    // Its navigations meet the same policy.
    EXPECT_TRUE(engine::views()[1].navigation_starting(L"https://outro.example/"));
  });
}

TEST_F(ShellTest, PermissionRequests) {
  std::vector<PermissionRequest> asked;
  bool drop = false;
  // The request arrives by value. Moved into asked, it stays open for an answer; otherwise it is
  // destroyed when the listener returns, which has to count as a denial.
  listener.permission_requested = [&](WebWindow&, PermissionRequest request) {
    if (!drop) asked.push_back(std::move(request));
  };
  with_main_window([&](WebWindow&, engine::View& view) {
    using State = COREWEBVIEW2_PERMISSION_STATE;
    struct Case {
      COREWEBVIEW2_PERMISSION_KIND kind;
      std::wstring uri;
      State state;
      bool asked;
    };
    // The service's notifications are allowed without a question. Another origin and a kind the
    // shell does not deal with keep the engine's default. The camera reaches the listener, and its
    // state stays at the default until someone answers.
    const Case cases[] = {
        {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, kServiceW + L"/alarmes",
         COREWEBVIEW2_PERMISSION_STATE_ALLOW, false},
        {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, L"https://outro.example/",
         COREWEBVIEW2_PERMISSION_STATE_DEFAULT, false},
        {COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS, kServiceW + L"/grade",
         COREWEBVIEW2_PERMISSION_STATE_DEFAULT, false},
        {COREWEBVIEW2_PERMISSION_KIND_CAMERA, kServiceW + L"/grade",
         COREWEBVIEW2_PERMISSION_STATE_DEFAULT, true},
    };
    for (const auto& c : cases) {
      // Clearing before each row and not after it leaves the camera's request of the last row in
      // the list for the checks after the loop.
      asked.clear();
      const auto result = view.permission(c.kind, c.uri);
      EXPECT_EQ(result->state, c.state) << narrow(c.uri);
      EXPECT_EQ(result->deferred, c.asked);
      EXPECT_EQ(asked.size(), c.asked ? 1u : 0u);
    }
    // The camera through the question: its answer is the page's.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].permission, Permission::kCamera);
    // The origin alone is shown to the listener; the path /grade of the asking page is cut off.
    EXPECT_EQ(asked[0].origin, kService);
    const auto camera = view.permission(COREWEBVIEW2_PERMISSION_KIND_CAMERA, kServiceW + L"/x");
    ASSERT_EQ(asked.size(), 2u);
    // The first camera request is still open at index 0, so this also shows that an answer settles
    // only its own request.
    asked[1].answer(true);
    EXPECT_TRUE(camera->completed);
    EXPECT_EQ(camera->state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
    // A request nobody answers is denied.
    drop = true;
    const auto dropped =
        view.permission(COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, kServiceW + L"/x");
    EXPECT_TRUE(dropped->completed);
    EXPECT_EQ(dropped->state, COREWEBVIEW2_PERMISSION_STATE_DENY);
  });
}

// The grant and the clearing, with a runtime that has every interface and
// with runtimes that lack one.
TEST_F(ShellTest, GrantAndClearTakeWhatTheRuntimeHas) {
  struct Case {
    const char* name;
    engine::Capabilities can;
    bool granted;
    bool clears;
  };
  // ICoreWebView2_13 leads to the profile, Profile4 sets permissions and Profile2 clears data.
  // Without the first both are lost; without one of the others, only what it offers.
  const Case cases[] = {
      {"all", {}, true, true},
      {"no ICoreWebView2_13", {.web_view_13 = false}, false, false},
      {"no Profile2", {.profile_2 = false}, true, false},
      {"no Profile4", {.profile_4 = false}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine::reset();
    // Set after the reset and before the desktop is made, so that the web view is created by a
    // runtime with just these interfaces.
    engine::capabilities() = c.can;
    Win32Desktop fresh(engine::create_environment);
    bool cleared = false;
    const auto status = fresh.run(on_ready([&] {
      auto window = fresh.create_window(main_spec());
      ASSERT_TRUE(window);
      (*window)->grant_notifications(kService);
      ASSERT_TRUE(pump_until([] { return !engine::views().empty(); }));
      pump_a_while();
      // The log holds the kind and the state as numbers, so the expected entry is put together
      // from the engine's constants.
      EXPECT_EQ(logged("Profile.SetPermissionState " +
                       std::to_string(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) + " " + kService +
                       " " + std::to_string(COREWEBVIEW2_PERMISSION_STATE_ALLOW)),
                c.granted);
      // The returned value only says whether clearing could begin; its end is reported by the
      // callback, for which the loop has to turn.
      const auto clearing = (*window)->clear_browsing_data([&] { cleared = true; });
      EXPECT_EQ(clearing.has_value(), c.clears);
      if (c.clears) {
        EXPECT_TRUE(pump_until([&] { return cleared; }));
      }
      fresh.request_exit();
    }));
    ASSERT_TRUE(status);
  }
}

TEST_F(ShellTest, ZoomAndMuteReachTheEngine) {
  with_main_window([&](WebWindow& window, engine::View& view) {
    window.set_zoom(1.25);
    EXPECT_DOUBLE_EQ(view.zoom(), 1.25);
    window.set_muted(true);
    EXPECT_TRUE(view.muted());
    window.set_muted(false);
    EXPECT_FALSE(view.muted());
  });
  // Set before the web view exists: applied once it does.
  engine::reset();
  // Muting belongs to ICoreWebView2_8. Without it the call has nothing to reach, and it must not
  // keep the zoom from being applied.
  engine::capabilities().web_view_8 = false;
  Win32Desktop fresh(engine::create_environment);
  const auto status = fresh.run(on_ready([&] {
    auto window = fresh.create_window(main_spec());
    ASSERT_TRUE(window);
    (*window)->set_zoom(0.8);
    (*window)->set_muted(true);  // a runtime without muting: nothing happens
    ASSERT_TRUE(pump_until([] { return !engine::views().empty(); }));
    // Lets calls held back until the web view exists go out, and gives an unwanted put_IsMuted
    // time to appear in the log.
    pump_a_while();
    EXPECT_DOUBLE_EQ(engine::views()[0].zoom(), 0.8);
    EXPECT_FALSE(logged_prefix("put_IsMuted"));
    fresh.request_exit();
  }));
  ASSERT_TRUE(status);
}

TEST_F(ShellTest, AcceleratorsActFromTheMenuTableAndFromThePage) {
  std::vector<std::string> events;
  desktop.add_menu_listener([&](std::string_view id) { events.emplace_back(id); });
  with_main_window([&](WebWindow&, engine::View& view) {
    // The menu is installed after the window was made and has to appear on it all the same.
    ASSERT_TRUE(desktop.install_menu(
        {{"Arquivo",
          {MenuItem::command("recarregar", "Recarregar", "F5"), MenuItem::separator(),
           MenuItem::command("sair", "Sair", "CmdOrCtrl+Q")}},
         {"Exibir", {MenuItem::command("zoom_in", "Aumentar zoom", "CmdOrCtrl+Plus")}}}));
    HMENU bar = ::GetMenu(view.window());
    ASSERT_TRUE(bar);
    // Position 2 in the first menu is Sair, as the separator takes position 1. CmdOrCtrl is shown
    // as Ctrl, after the tab that sets the shortcut apart.
    wchar_t text[64]{};
    ::GetMenuStringW(::GetSubMenu(bar, 0), 2, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), L"Sair\tCtrl+Q");

    // Keys the page has: handled, and the command posted.
    EXPECT_TRUE(view.key(VK_F5));
    EXPECT_FALSE(view.key(VK_F2));
    BYTE keys[256]{};
    ::GetKeyboardState(keys);
    // The high bit marks a key as held down. This changes the state of the test's own thread, so
    // it is put back before Q is tried alone.
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    EXPECT_TRUE(view.key('Q'));
    EXPECT_TRUE(view.key(VK_OEM_PLUS));
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    EXPECT_FALSE(view.key('Q'));  // Q alone is the page's
    // The commands were posted, not run, when the keys came in, so they arrive only as the loop
    // turns and in the order of the keys.
    ASSERT_TRUE(pump_until([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (std::vector<std::string>{"recarregar", "sair", "zoom_in"}));

    // Keys the window has: through the accelerator table, on the
    // desktop's own loop (before the exit this scenario ends with).
    events.clear();
    ::PostMessageW(view.window(), WM_KEYDOWN, VK_F5, 0x003F0001);
    ::PostMessageW(view.window(), WM_KEYDOWN, VK_F2, 0x003C0001);
  });
  // Checked after the loop has ended, because pump_until dispatches messages without looking at
  // the accelerator table. F2 adds nothing here either.
  EXPECT_EQ(events, std::vector<std::string>{"recarregar"});
}

TEST_F(ShellTest, CloseRequestsAndALostProcessGoToTheListener) {
  bool cancel = true;
  int closes = 0;
  std::vector<std::string> lost;
  std::vector<std::string> destroyed;
  listener.close_requested = [&](WebWindow&, CloseRequest& request) {
    ++closes;
    if (cancel) request.cancel();
  };
  listener.page_lost = [&](WebWindow& window) { lost.push_back(window.label()); };
  listener.destroyed = [&](WebWindow& window) { destroyed.push_back(window.label()); };
  desktop.set_window_listener(listener);
  // Does not use with_main_window, which asks for the exit itself; here the loop has to end
  // because its last window is gone.
  const auto status = desktop.run(on_ready([&] {
    auto window = desktop.create_window(main_spec());
    ASSERT_TRUE(window);
    ASSERT_TRUE(pump_until([] { return !engine::views().empty(); }));
    auto view = engine::views()[0];

    view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
    EXPECT_TRUE(lost.empty());  // a frame's process: the page is still there
    // Losing the main page's process is what the listener has to hear of, once and with the
    // window's label.
    view.process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_EQ(lost, std::vector<std::string>{"main"});

    ::SendMessageW(view.window(), WM_CLOSE, 0, 0);
    // SendMessageW returns only when the window has dealt with the message, so the outcome can be
    // checked at once. The cancelled request leaves the window in place.
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(desktop.find_window("main"));
    cancel = false;
    ::SendMessageW(view.window(), WM_CLOSE, 0, 0);
    EXPECT_EQ(closes, 2);
    // The window is already gone from the desktop when the second WM_CLOSE returns, and its
    // listener was told once.
    EXPECT_EQ(destroyed, std::vector<std::string>{"main"});
    EXPECT_FALSE(desktop.find_window("main"));
    // The web view is closed through the engine and not merely left to go with its window.
    EXPECT_TRUE(logged("Close"));
    // The last window gone, the loop ends by itself.
  }));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace orvalis::win32
