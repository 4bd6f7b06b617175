// The built program under Wine, seen from outside as a user sees it: a copy
// of orvalis.exe with a WebView2 loader beside it.
#include "base/win32/windows.hpp"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "base/win32/text.hpp"
#include "internet_settings.hpp"
#include "lib/core/config.hpp"
#include "support/temp_folder.hpp"
#include "win32/autostart.hpp"
#include "win32/desktop.hpp"
#include "win32/policies.hpp"
#include "win32/process.hpp"
#include "win32/shell.hpp"

namespace orvalis::win32 {
namespace {

using namespace std::chrono_literals;

struct Found {
  DWORD process = 0;
  std::wstring title;
  std::wstring type;  // window class
  HWND window = nullptr;
};

// The visible top-level windows of a process.
std::vector<Found> windows_of(DWORD process) {
  struct Search {
    DWORD process;
    std::vector<Found> found;
  } search{process, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner != s.process || !::IsWindowVisible(window)) return TRUE;
        wchar_t title[256]{};
        wchar_t type[256]{};
        ::GetWindowTextW(window, title, 256);
        ::GetClassNameW(window, type, 256);
        s.found.push_back({owner, title, type, window});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<Found> wait_for_window(DWORD process, const std::wstring& title,
                                     std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    for (const auto& found : windows_of(process)) {
      if (found.title == title) return found;
    }
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// A copy of the program in a folder of its own, with `loader` beside it.
std::filesystem::path program_copy(const std::filesystem::path& folder,
                                   const std::filesystem::path& loader,
                                   const char* built = ORVALIS_PROGRAM) {
  const auto program = test::host_path(built);
  std::filesystem::copy_file(program, folder / L"orvalis.exe");
  std::filesystem::copy_file(loader, folder / L"WebView2Loader.dll");
  return folder / L"orvalis.exe";
}

// The package's own loader finds no runtime under Wine: the user is told
// what is missing and where it comes from, in one box, and nothing else
// shows; the program then ends with a failure and blocks no later start.
TEST(Program, WithoutTheRuntimeOneMessageSaysWhatIsMissing) {
  orvalis::testing::TempFolder temp;
  const auto program = program_copy(
      temp.path(), test::host_path(ORVALIS_PROGRAM).parent_path() / L"WebView2Loader.dll");
  for (int launch = 0; launch < 2; ++launch) {
    SCOPED_TRACE(launch);
    auto started = test::start({program.wstring()});
    ASSERT_TRUE(started);
    const auto box = wait_for_window(started->id, widen(kNoRuntimeTitle));
    ASSERT_TRUE(box) << "no message box";
    wchar_t text[1024]{};
    // The box's text is its static control's.
    ::EnumChildWindows(
        box->window,
        [](HWND child, LPARAM out) -> BOOL {
          wchar_t line[1024]{};
          ::GetWindowTextW(child, line, 1024);
          if (std::wstring_view(line).find(L"WebView2 Runtime") != std::wstring_view::npos) {
            std::wcsncpy(reinterpret_cast<wchar_t*>(out), line, 1023);
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(text));
    EXPECT_NE(std::wstring(text).find(L"https://developer.microsoft.com/microsoft-edge/webview2/"),
              std::wstring::npos)
        << narrow(text);
    // The box alone: no window of the client, no tray.
    const auto shown = windows_of(started->id);
    ASSERT_EQ(shown.size(), 1u) << narrow(shown.back().title);
    EXPECT_EQ(::FindWindowW(L"Orvalis.Tray", nullptr), nullptr);
    ::PostMessageW(box->window, WM_COMMAND, IDOK, 0);
    const auto status = test::wait_for_exit(*started, 30s);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0u);
  }
}

// --- with the double as the loader ---------------------------------------------

std::vector<std::string> read_log(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The program with the double beside it, and the double's two files.
class Driven {
 public:
  explicit Driven(const std::filesystem::path& folder, const char* built = ORVALIS_PROGRAM)
      : folder_(folder),
        program_(program_copy(folder, test::host_path(ORVALIS_ENGINE_LOADER), built)) {}

  std::optional<test::Started> start(const std::vector<std::wstring>& more = {}) {
    std::vector<std::wstring> arguments{program_.wstring()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return test::start(arguments);
  }
  void command(const std::string& line) {
    std::ofstream out(folder_ / L"engine-commands.txt", std::ios::app | std::ios::binary);
    out << line << '\n';
  }
  std::vector<std::string> log() const { return read_log(folder_ / L"engine-log.txt"); }
  // Waits until the log has a line that starts with `prefix`.
  std::optional<std::string> wait_for(const std::string& prefix,
                                      std::chrono::milliseconds limit = 20s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& line : log()) {
        if (line.starts_with(prefix)) return line;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path program_;
};

std::filesystem::path app_folder() { return *win32::user_folders(config::kAppIdentifier).app; }

// The user's local (not roaming) application-data folder, as the system
// names it.
std::filesystem::path local_app_data() {
  wchar_t* path = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path), S_OK);
  std::filesystem::path folder = path ? path : L"";
  ::CoTaskMemFree(path);
  return folder;
}

std::string clipboard_text() {
  if (!::OpenClipboard(nullptr)) return {};
  std::string text;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = narrow(wide);
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return text;
}

int web_windows_of(DWORD process) {
  int count = 0;
  for (const auto& found : windows_of(process)) count += found.type == L"Orvalis.WebWindow";
  return count;
}

TEST(Program, RunsEndToEndOnTheDouble) {
  orvalis::testing::TempFolder temp;
  std::error_code ignored;
  std::filesystem::remove(app_folder() / "settings.json", ignored);
  std::filesystem::remove(app_folder() / ".window-state.json", ignored);
  const auto logs = local_app_data() / widen(config::kAppIdentifier) / L"logs";
  std::filesystem::remove_all(logs, ignored);
  Driven driven(temp.path());
  auto started = driven.start();
  ASSERT_TRUE(started);
  // A failed check leaves no program behind to take the next test's place.
  const std::unique_ptr<void, void (*)(void*)> ender(
      started->process.get(), [](void* process) { ::TerminateProcess(process, 99); });

  // The main window with its web view on the loader page.
  const auto main = wait_for_window(started->id, widen(config::kProductName));
  ASSERT_TRUE(main);
  EXPECT_EQ(main->type, L"Orvalis.WebWindow");
  ASSERT_TRUE(driven.wait_for("call Navigate " + std::string(config::kLoaderUrl)));

  // The loader page asks for the settings, then goes to the start page.
  driven.command("channel " + std::string(config::kPrivateOrigin) + " get_settings {}");
  const auto settings = driven.wait_for("channel get_settings ");
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->find("channel get_settings 200 {"), std::string::npos) << *settings;
  EXPECT_NE(settings->find("\"pagina_inicial\":\"/grade\""), std::string::npos) << *settings;
  const std::string start = std::string(config::kServiceOrigin) + "/grade";
  driven.command("navigate " + start);
  EXPECT_TRUE(driven.wait_for("navigation " + start + " allowed"));
  // A service page has no channel.
  driven.command("channel " + std::string(config::kServiceOrigin) + " get_settings {}");
  EXPECT_TRUE(driven.wait_for("channel get_settings 403 "));
  // Another host goes outside, the window stays.
  driven.command("navigate https://outro.example/");
  EXPECT_TRUE(driven.wait_for("navigation https://outro.example/ cancelled"));

  // The menu's accelerators: keys posted to the window, and keys the page has.
  ::PostMessageW(main->window, WM_KEYDOWN, VK_F5, 0x003F0001);
  EXPECT_TRUE(driven.wait_for("call ExecuteScript window.location.reload()"));
  driven.command("key 7A");  // F11 while the page has the focus
  EXPECT_TRUE(driven.wait_for("key 7A handled"));
  const auto fullscreen = [&] {
    return (::GetWindowLongPtrW(main->window, GWL_STYLE) & WS_CAPTION) == 0;
  };
  // Window changes get 30 s, as every other wait here: under Wine on a busy
  // machine, a window came back from its minimised state only after 5 s.
  constexpr int kTries = 300;
  for (int i = 0; i < kTries && !fullscreen(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(fullscreen());
  ::PostMessageW(main->window, WM_KEYDOWN, VK_F11, 0x00570001);
  for (int i = 0; i < kTries && fullscreen(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fullscreen());

  // Zoom from the page's keys, with Control held.
  driven.command("key BB ctrl");  // Ctrl and the plus key
  EXPECT_TRUE(driven.wait_for("call put_ZoomFactor 1.1"));

  // The settings window opens once, however often it is asked for: from
  // the menu, then with Ctrl+, on the window.
  driven.command("menu Configurações");
  driven.command("post BC ctrl");
  EXPECT_TRUE(
      driven.wait_for("call Navigate " + std::string(config::kPrivateOrigin) + "/settings.html"));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(web_windows_of(started->id), 2);

  // No notification area under the null driver: closing minimises.
  ::PostMessageW(main->window, WM_CLOSE, 0, 0);
  for (int i = 0; i < kTries && !::IsIconic(main->window); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(::IsIconic(main->window));
  EXPECT_TRUE(::IsWindow(main->window));

  // A second launch brings the first forward and ends with 0.
  auto second = driven.start();
  ASSERT_TRUE(second);
  EXPECT_EQ(test::wait_for_exit(*second, 30s), 0u);
  for (int i = 0; i < kTries && ::IsIconic(main->window); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(::IsIconic(main->window));
  EXPECT_TRUE(::IsWindowVisible(main->window));

  // The support page's information, and "Copiar" on the system's clipboard.
  driven.command("channel " + std::string(config::kPrivateOrigin) + " get_support_info {}");
  const auto support = driven.wait_for("channel get_support_info ");
  ASSERT_TRUE(support);
  EXPECT_NE(support->find("channel get_support_info 200 {"), std::string::npos) << *support;
  EXPECT_NE(support->find("\"Plataforma\",\"valor\":\"Windows "), std::string::npos) << *support;
  driven.command("channel " + std::string(config::kPrivateOrigin) + " copy_support_info {}");
  EXPECT_TRUE(driven.wait_for("channel copy_support_info 200 "));
  const auto copied = clipboard_text();
  EXPECT_TRUE(copied.starts_with("Informações de suporte — Orvalis\nVersão: ")) << copied;
  EXPECT_NE(copied.find("Pasta de registros: " + narrow(logs.wstring())), std::string::npos)
      << copied;

  // Ctrl+Q: 0, and both files written.
  driven.command("post 51 ctrl");
  EXPECT_EQ(test::wait_for_exit(*started, 30s), 0u);
  EXPECT_TRUE(std::filesystem::exists(app_folder() / "settings.json"));
  EXPECT_TRUE(std::filesystem::exists(app_folder() / ".window-state.json"));

  // The log, in the local application folder: the start, the hand-over of
  // the second launch and the end, each with its time.
  const auto lines = read_log(logs / L"orvalis.log");
  ASSERT_FALSE(lines.empty()) << "no log in " << narrow(logs.wstring());
  const auto has = [&lines](std::string_view text) {
    return std::ranges::any_of(
        lines, [text](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_NE(lines.front().find(" início: Orvalis "), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("; plataforma Windows "), std::string::npos) << lines.front();
  EXPECT_NE(lines.front().find("; motor Microsoft Edge WebView2"), std::string::npos)
      << lines.front();
  EXPECT_TRUE(has("outra execução do programa entregou o pedido"));
  EXPECT_NE(lines.back().find(" fim: código de saída 0"), std::string::npos) << lines.back();
}

// Policies in Wine's registry: the machine's fixed values over the user's,
// in force from the start (start with Windows brought in line with a fixed
// value), and followed when they change.
TEST(Program, RegistryPoliciesAreInForceAtStartAndFollowed) {
  const std::wstring policies = kPolicyKey;
  const auto forget = [&policies] {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, policies.c_str());
    ::RegDeleteTreeW(HKEY_CURRENT_USER, policies.c_str());
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, widen(config::kProductName).c_str());
  };
  forget();
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } const cleanup{forget};
  const auto set_text = [&policies](HKEY hive, const wchar_t* name, const std::wstring& value) {
    return ::RegSetKeyValueW(hive, policies.c_str(), name, REG_SZ, value.c_str(),
                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  const DWORD on = 1;
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, policies.c_str(), L"iniciar_com_windows",
                              REG_DWORD, &on, sizeof on),
            ERROR_SUCCESS);
  ASSERT_EQ(set_text(HKEY_LOCAL_MACHINE, L"pagina_inicial", L"/alarmes"), ERROR_SUCCESS);
  ASSERT_EQ(set_text(HKEY_CURRENT_USER, L"pagina_inicial", L"/mosaico"), ERROR_SUCCESS);

  orvalis::testing::TempFolder temp;
  std::error_code ignored;
  std::filesystem::remove(app_folder() / "settings.json", ignored);
  Driven driven(temp.path());
  auto started = driven.start();
  ASSERT_TRUE(started);
  const std::unique_ptr<void, void (*)(void*)> ender(
      started->process.get(), [](void* process) { ::TerminateProcess(process, 99); });
  ASSERT_TRUE(wait_for_window(started->id, widen(config::kProductName)));
  ASSERT_TRUE(driven.wait_for("call Navigate " + std::string(config::kLoaderUrl)));

  // Start with Windows as the fixed value says, though the user never chose it.
  const auto registered = [] {
    return ::RegGetValueW(HKEY_CURRENT_USER, kRunKey, widen(config::kProductName).c_str(),
                          RRF_RT_REG_SZ, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  };
  for (int i = 0; i < 300 && !registered(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(registered());

  // The start page in force, as the loader reads it; then again after the
  // machine's value goes, until the user's fixed one shows.
  const auto start_page = [&driven](int calls) -> std::string {
    driven.command("channel " + std::string(config::kPrivateOrigin) + " get_settings {}");
    for (int i = 0; i < 100; ++i) {
      int seen = 0;
      std::string last;
      for (const auto& line : driven.log()) {
        if (line.starts_with("channel get_settings 200 ")) {
          ++seen;
          last = line;
        }
      }
      if (seen >= calls) return last;
      std::this_thread::sleep_for(100ms);
    }
    return {};
  };
  EXPECT_NE(start_page(1).find("\"pagina_inicial\":\"/alarmes\""), std::string::npos);
  ASSERT_EQ(::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, policies.c_str(), L"pagina_inicial"),
            ERROR_SUCCESS);
  bool followed = false;
  for (int call = 2; call < 60 && !followed; ++call) {
    followed = start_page(call).find("\"pagina_inicial\":\"/mosaico\"") != std::string::npos;
    if (!followed) std::this_thread::sleep_for(250ms);
  }
  EXPECT_TRUE(followed);

  driven.command("post 51 ctrl");
  EXPECT_EQ(test::wait_for_exit(*started, 30s), 0u);
}

// The program as a company's PC runs it: its only way to the service is the
// proxy of the user's Internet settings (a CONNECT proxy whose tunnels to the
// service's port end at a server of the test). The loader's check goes that
// way, and the window goes on to the start page.
TEST(Program, ReachesTheServiceThroughTheUsersProxy) {
  const std::filesystem::path run = ORVALIS_PROBE_RUN_DIR;
  std::ifstream ports_file(run / "ports.json", std::ios::binary);
  const std::string ports((std::istreambuf_iterator<char>(ports_file)),
                          std::istreambuf_iterator<char>());
  const auto at = ports.find("\"proxy-service\": ");
  ASSERT_NE(at, std::string::npos) << "the probe servers are not running";
  const auto port = std::stoi(ports.substr(at + 17));
  std::error_code ignored;
  std::filesystem::remove(run / "record.proxy-service", ignored);
  ASSERT_TRUE(test::write_internet_settings(
      {.flags = test::InternetSettings::kManual, .proxy = "127.0.0.1:" + std::to_string(port)}));
  const std::unique_ptr<void, void (*)(void*)> settings_back(
      &ignored, [](void*) { test::remove_internet_settings(); });

  orvalis::testing::TempFolder temp;
  Driven driven(temp.path(), ORVALIS_TEST_PROGRAM);
  auto started = driven.start();
  ASSERT_TRUE(started);
  const std::unique_ptr<void, void (*)(void*)> ender(
      started->process.get(), [](void* process) { ::TerminateProcess(process, 99); });
  ASSERT_TRUE(wait_for_window(started->id, widen(config::kProductName)));
  ASSERT_TRUE(driven.wait_for("call Navigate " + std::string(config::kLoaderUrl)));

  // The loader page's check, then its way to the start page.
  driven.command("channel " + std::string(config::kPrivateOrigin) + " check_connection {}");
  const auto checked = driven.wait_for("channel check_connection ", 30s);
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, "channel check_connection 200 true");
  std::ifstream record(run / "record.proxy-service", std::ios::binary);
  std::string tunnels((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  EXPECT_NE(tunnels.find(std::string(config::kServiceHost) + ":443\n"), std::string::npos)
      << tunnels;
  const std::string start = std::string(config::kServiceOrigin) + "/grade";
  driven.command("navigate " + start);
  EXPECT_TRUE(driven.wait_for("navigation " + start + " allowed"));
  driven.command("post 51 ctrl");
  EXPECT_EQ(test::wait_for_exit(*started, 30s), 0u);
}

}  // namespace
}  // namespace orvalis::win32
