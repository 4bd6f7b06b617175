// The engine double as a loader DLL: put beside a copy of the program in
// place of the package's WebView2Loader.dll, it plays the engine for the
// real program and lets a test drive it through a command file.
//
// Beside the program, "engine-commands.txt" holds one command a line, read
// as it grows; "engine-log.txt" gets every call the program made on the
// double and what each command got. Commands, on the main window's view:
//   navigate <url>                    the page navigates (the hook judges it)
//   channel <origin> <command> <json> the page calls the channel
//   key <virtual key, hex> [ctrl]     a key goes down while the page has focus
//   post <virtual key, hex> [ctrl]    a key goes down while the window has focus
//   menu <text>                       the user picks the main window's menu item
//   source                            logs the address the main window's view is on
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

namespace {

using namespace orvalis::engine;

std::filesystem::path beside(const wchar_t* name) {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(path, length)).parent_path() / name;
}

std::wstring wide(const std::string& text) {
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(),
                        size);
  return result;
}

std::string utf8(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
  return result;
}

struct Script {
  std::size_t done_lines = 0;
  std::size_t logged_calls = 0;
  struct Call {
    std::string command;
    std::shared_ptr<Response> response;
  };
  std::vector<Call> waiting;
  bool release_control = false;
};

Script& script() {
  static Script state;
  return state;
}

void log(const std::string& line) {
  std::ofstream out(beside(L"engine-log.txt"), std::ios::app | std::ios::binary);
  out << line << '\n';
}

void run_command(const std::string& line) {
  std::istringstream words(line);
  std::string verb;
  words >> verb;
  auto views = orvalis::engine::views();
  if (views.empty()) {
    log("error no web view for: " + line);
    return;
  }
  auto& main = views.front();
  if (verb == "navigate") {
    std::string url;
    words >> url;
    log("navigation " + url + (main.page_navigates(wide(url)) ? " allowed" : " cancelled"));
  } else if (verb == "source") {
    log("source " + utf8(main.source()));
  } else if (verb == "channel") {
    std::string origin, command, body;
    words >> origin >> command;
    std::getline(words >> std::ws, body);
    auto response =
        main.request(L"http://ipc.localhost/" + wide(command), L"POST", wide(origin), body);
    script().waiting.push_back({command, response});
  } else if (verb == "key" || verb == "post") {
    std::string hex, modifier;
    words >> hex >> modifier;
    const auto key = static_cast<UINT>(std::stoul(hex, nullptr, 16));
    // The thread's key state, as the keyboard would leave it; released on
    // the next tick, after the posted key has been read.
    BYTE keys[256]{};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = modifier == "ctrl" ? 0x80 : 0;
    ::SetKeyboardState(keys);
    script().release_control = true;
    if (verb == "key") {
      log("key " + hex + (main.key(key) ? " handled" : " passed"));
    } else {
      ::PostMessageW(main.window(), WM_KEYDOWN, key, 1);
      log("post " + hex);
    }
  } else if (verb == "menu") {
    std::string text;
    std::getline(words >> std::ws, text);
    HMENU bar = ::GetMenu(main.window());
    for (int i = 0; bar && i < ::GetMenuItemCount(bar); ++i) {
      HMENU submenu = ::GetSubMenu(bar, i);
      for (int k = 0; submenu && k < ::GetMenuItemCount(submenu); ++k) {
        wchar_t label[128]{};
        ::GetMenuStringW(submenu, static_cast<UINT>(k), label, 128, MF_BYPOSITION);
        std::wstring shown(label);
        if (shown.substr(0, shown.find(L'\t')) == wide(text)) {
          ::PostMessageW(main.window(), WM_COMMAND, ::GetMenuItemID(submenu, k), 0);
          log("menu " + text);
          return;
        }
      }
    }
    log("error no menu item " + text);
  } else {
    log("error unknown command: " + line);
  }
}

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
  auto& state = script();
  if (std::exchange(state.release_control, false)) {
    BYTE keys[256]{};
    ::GetKeyboardState(keys);
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
  }
  // The program's calls on the double, as they came.
  auto& made = calls();
  for (; state.logged_calls < made.size(); ++state.logged_calls) {
    log("call " + made[state.logged_calls]);
  }
  // Answers that came.
  for (auto it = state.waiting.begin(); it != state.waiting.end();) {
    if (it->response->answered && (!it->response->deferred || it->response->completed)) {
      log("channel " + it->command + " " + std::to_string(it->response->status) + " " +
          it->response->body);
      it = state.waiting.erase(it);
    } else {
      ++it;
    }
  }
  // New commands.
  std::ifstream in(beside(L"engine-commands.txt"), std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // A line counts once it is whole (the writer ends each with a newline).
  for (; state.done_lines < lines.size(); ++state.done_lines) {
    if (!lines[state.done_lines].empty()) run_command(lines[state.done_lines]);
  }
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  static const UINT_PTR timer = ::SetTimer(nullptr, 0, 100, tick);
  (void)timer;
  return create_environment(browser_folder, user_data_folder, options, handler);
}
