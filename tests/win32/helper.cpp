// A program that the Windows tests start, to be what the test needs beside
// it: the client itself, a writer of the settings file, a URL handler.
//
//   orvalis-win32-helper client <log file> [client arguments...]
//       runs the client on the Win32 desktop, with stand-ins for what that
//       desktop does not have yet (windows, menu, tray); appends every call
//       made on them to the log file, one per line, as it happens
//   orvalis-win32-helper save-settings <ready event name>
//       saves two settings records in turn, for ever, to the settings file
//       of the per-user folder; signals the event after the first save
//   orvalis-win32-helper record-url <file> <url>
//       appends the URL it was handed, and a line feed, to the file
//   orvalis-win32-helper answer-no-runtime-box
//       waits for the program's message that the WebView2 Runtime is
//       missing, prints its text and presses its OK button, as a user would;
//       fails when no such message shows within a minute
//   orvalis-win32-helper answer-box <title> <part of its text>
//       the same for a message box with that title whose text holds the part
//   orvalis-win32-helper close-client
//       asks the running client to end, as the setup program does (a close
//       of its single-instance window); fails when none runs
//   orvalis-win32-helper machine-install <folder>
//       prints "machine" when the per-machine package installed the
//       program in the folder, otherwise "user"
//   orvalis-win32-helper same-signer <reference> <candidate>
//       prints "same" when the candidate's signature is valid and has the
//       reference's signer, otherwise "refused: " and the reason
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/win32/handles.hpp"
#include "base/win32/text.hpp"
#include "engine/engine.hpp"
#include "lib/app/startup.hpp"
#include "lib/core/config.hpp"
#include "lib/store/settings.hpp"
#include "lib/store/settings_store.hpp"
#include "support/fake_desktop.hpp"
#include "win32/desktop.hpp"
#include "win32/install.hpp"
#include "win32/instance.hpp"
#include "win32/settings_records.hpp"
#include "win32/shell.hpp"
#include "win32/signer.hpp"

namespace orvalis::win32 {
namespace {

// The Win32 desktop with in-memory windows, menu and tray.
class ClientDesktop final : public Win32Desktop {
 public:
  // The engine is the double: windows here are in memory anyway.
  explicit ClientDesktop(testing::CallLog& log)
      : Win32Desktop(engine::create_environment), log_(log) {}

  std::expected<int, std::string> run(LoopHandlers handlers) override {
    handlers.activated = [this, activated = handlers.activated](const Activation& activation) {
      log_.add("activated " + encode_activation(activation));
      if (activated) activated(activation);
    };
    return Win32Desktop::run(std::move(handlers));
  }
  std::shared_ptr<WebWindow> find_window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::expected<std::shared_ptr<WebWindow>, std::string> create_window(
      const WindowSpec& spec) override {
    log_.add("create_window(" + spec.label + ")");
    auto window = std::make_shared<testing::FakeWindow>(spec.label, log_, spec.url,
                                                        spec.navigation_hook, spec.visible);
    windows_[spec.label] = window;
    return window;
  }
  Result install_menu(const std::vector<Submenu>&) override { return {}; }
  std::expected<std::shared_ptr<Tray>, std::string> create_tray(TraySpec spec) override {
    return std::make_shared<testing::FakeTray>(std::move(spec), log_);
  }

 private:
  testing::CallLog& log_;
  std::map<std::string, std::shared_ptr<testing::FakeWindow>> windows_;
};

int client(const std::filesystem::path& log_file, std::vector<std::string> args) {
  testing::CallLog log;
  std::atomic<bool> done{false};
  // Copies the log to its file as it grows, so that a test can follow it.
  std::thread copier([&] {
    std::size_t written = 0;
    std::ofstream out(log_file, std::ios::app | std::ios::binary);
    while (true) {
      const bool last = done.load();
      const auto entries = log.entries();
      for (; written < entries.size(); ++written) out << entries[written] << '\n';
      out.flush();
      if (last) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  ClientDesktop desktop(log);
  ClientOptions options;
  options.probe = [](const auto&) { return false; };  // no network
  options.end = [&](int) {
    done = true;
    copier.join();
  };
  const int status = run_client(desktop, args, options);
  if (copier.joinable()) {
    done = true;
    copier.join();
  }
  return status;
}

int save_settings_forever(const std::string& ready_event) {
  const auto folders = user_folders(config::kAppIdentifier);
  if (!folders.app) return 3;
  SettingsStore store(*folders.app / "settings.json");
  const UniqueHandle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, widen(ready_event).c_str()));
  const auto records = settings_records();
  save_settings(store, records[0]);
  if (ready) ::SetEvent(ready.get());
  for (std::size_t i = 1;; ++i) save_settings(store, records[i % records.size()]);
}

int record_url(const std::filesystem::path& file, const std::string& url) {
  std::ofstream(file, std::ios::app | std::ios::binary) << url << '\n';
  return 0;
}

struct BoxText {
  std::wstring_view part;
  std::wstring found;
};

// The text of the box's static control that holds the part looked for.
BOOL CALLBACK find_text(HWND child, LPARAM out) {
  auto* text = reinterpret_cast<BoxText*>(out);
  wchar_t line[1024]{};
  ::GetWindowTextW(child, line, 1024);
  if (std::wstring_view(line).find(text->part) != std::wstring_view::npos) text->found = line;
  return TRUE;
}

// Waits up to a minute for a shown message box titled `title` whose text
// holds `part`; prints its text and presses its OK button.
int answer_box(const std::string& title, const std::string& part) {
  const auto wide_title = widen(title);
  const auto wide_part = widen(part);
  for (int i = 0; i < 600; ++i) {
    HWND box = nullptr;
    while ((box = ::FindWindowExW(nullptr, box, nullptr, wide_title.c_str()))) {
      if (!::IsWindowVisible(box)) continue;
      BoxText text{wide_part, {}};
      ::EnumChildWindows(box, find_text, reinterpret_cast<LPARAM>(&text));
      if (text.found.empty()) continue;
      std::printf("%s\n", narrow(text.found).c_str());
      std::fflush(stdout);
      ::PostMessageW(box, WM_COMMAND, IDOK, 0);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fprintf(stderr, "no such message\n");
  return 1;
}

int answer_no_runtime_box() { return answer_box(kNoRuntimeTitle, "WebView2 Runtime"); }

int close_client() {
  const auto id = widen(config::kAppIdentifier);
  HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, kInstanceWindowClass, id.c_str());
  if (!window) {
    std::fprintf(stderr, "no client runs\n");
    return 1;
  }
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
  return 0;
}

int machine_install(const std::filesystem::path& folder) {
  std::printf("%s\n", installed_for_the_machine(folder) ? "machine" : "user");
  return 0;
}

int same_signer_of(const std::filesystem::path& reference, const std::filesystem::path& candidate) {
  if (const auto same = same_signer(candidate, reference); !same) {
    std::printf("refused: %s\n", same.error().c_str());
  } else {
    std::printf("same\n");
  }
  return 0;
}

}  // namespace
}  // namespace orvalis::win32

int main() {
  using namespace orvalis::win32;
  const auto args = command_line_arguments();
  if (args.size() >= 2 && args[0] == "client") {
    return client(widen(args[1]), {args.begin() + 2, args.end()});
  }
  if (args.size() == 2 && args[0] == "save-settings") return save_settings_forever(args[1]);
  if (args.size() == 3 && args[0] == "record-url") return record_url(widen(args[1]), args[2]);
  if (args.size() == 1 && args[0] == "answer-no-runtime-box") return answer_no_runtime_box();
  if (args.size() == 3 && args[0] == "answer-box") return answer_box(args[1], args[2]);
  if (args.size() == 1 && args[0] == "close-client") return close_client();
  if (args.size() == 2 && args[0] == "machine-install") return machine_install(widen(args[1]));
  if (args.size() == 3 && args[0] == "same-signer") {
    return same_signer_of(widen(args[1]), widen(args[2]));
  }
  std::fprintf(stderr, "usage: see the comment at the top of helper.cpp\n");
  return 2;
}
