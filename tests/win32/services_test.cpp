// The Win32 services against Wine's registry, file system, shell and
// windows: start with Windows, the per-machine install's record, the
// per-user folder, the default URL handler, message boxes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "lib/core/config.hpp"
#include "lib/core/url.hpp"
#include "lib/store/policies.hpp"
#include "support/temp_folder.hpp"
#include "win32/autostart.hpp"
#include "win32/desktop.hpp"
#include "win32/dialogs.hpp"
#include "win32/install.hpp"
#include "win32/policies.hpp"
#include "win32/process.hpp"
#include "win32/shell.hpp"

#include <shlobj.h>

namespace orvalis::win32 {
namespace {

using namespace std::chrono_literals;
using test::run;

// reg.exe wants the root as part of the key's path, while the constants hold only what comes below
// it.
const std::wstring kRun = L"HKCU\\" + std::wstring(kRunKey);
const std::wstring kApproved = L"HKCU\\" + std::wstring(kStartupApprovedKey);

// What Wine's `reg query` says of one value: the line that names it, in
// UTF-8, or nothing when reg finds no such value.
std::optional<std::string> reg_query(const std::wstring& key, const std::wstring& value) {
  // A value counts as absent both when reg cannot be run and when it exits with a status other
  // than zero, so a comparison with nullopt does not tell the two apart.
  const auto output = run({L"reg.exe", L"query", key, L"/v", value});
  if (!output || output->status != 0) return std::nullopt;
  // Console programs write to a pipe in the OEM code page.
  std::wstring wide(output->text.size(), L'\0');
  // The buffer starts with one wide unit per byte, which is always enough, and the returned count
  // cuts off the unused tail. Empty output gives a length of zero, for which the call returns 0
  // and the string stays empty.
  wide.resize(static_cast<std::size_t>(
      ::MultiByteToWideChar(CP_OEMCP, 0, output->text.data(), static_cast<int>(output->text.size()),
                            wide.data(), static_cast<int>(wide.size()))));
  const auto text = narrow(wide);
  const auto name = narrow(value);
  // Walks the output a line at a time. A last line without a newline ends at the text's size, and
  // the step to end + 1 then passes that size and stops the loop.
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    auto line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const auto first = line.find_first_not_of(' ');
    // The space after the name is part of the comparison, so that a search for Orvalis skips a
    // line beginning Orvalis2. A line shorter than that simply compares unequal.
    if (first != std::string::npos && line.compare(first, name.size() + 1, name + " ") == 0) {
      return line.substr(first);
    }
  }
  return std::nullopt;
}

// ASSERT_TRUE can only leave a function that returns void. A failure here marks the test as failed
// but ends just this helper; the caller goes on.
void reg(std::vector<std::wstring> arguments) {
  arguments.insert(arguments.begin(), L"reg.exe");
  const auto output = run(arguments);
  ASSERT_TRUE(output && output->status == 0) << (output ? output->text : "reg did not run");
}

// The registry as a fresh profile of Wine has it: a Run key, no approvals.
void forget_registration() {
  (void)run({L"reg.exe", L"delete", kRun, L"/v", L"Orvalis", L"/f"});
  (void)run({L"reg.exe", L"delete", kApproved, L"/f"});
}

class Autostart : public ::testing::Test {
 protected:
  // Runs even when an assertion has left the test early, so that no entry leaks into the next one.
  void TearDown() override { forget_registration(); }
};

TEST_F(Autostart, EnableWritesTheQuotedPathAndItsApprovalDisableRemovesBoth) {
  // Where the list of start-up programs exists (Windows 10 and 11), and
  // where it does not (older systems, a fresh profile).
  for (const bool approval_key : {true, false}) {
    SCOPED_TRACE(approval_key ? "with the approval key" : "without the approval key");
    // The key is made without values: the two rounds differ only in whether it exists when
    // write_entry runs.
    if (approval_key) reg({L"add", kApproved, L"/f"});
    // The space in the path is what makes the quotes necessary. The accented letter has to survive
    // the registry, reg's OEM output and the conversion back to UTF-8 in reg_query.
    RunKeyAutostart autostart(L"Orvalis", L"C:\\Program Files\\Orvalis Câmeras\\orvalis.exe");
    ASSERT_TRUE(autostart.write_entry());
    // reg puts four spaces between name, type and data, so one comparison covers all three. The
    // quotes are part of the stored data and enclose the path alone, with the argument after them.
    EXPECT_EQ(reg_query(kRun, L"Orvalis"),
              "Orvalis    REG_SZ    \"C:\\Program Files\\Orvalis Câmeras\\orvalis.exe\" "
              "--minimized");
    if (approval_key) {
      EXPECT_EQ(reg_query(kApproved, L"Orvalis"),
                "Orvalis    REG_BINARY    020000000000000000000000");
    } else {
      // Queries the whole key, since reg_query answers nullopt for a missing value and for a
      // missing key alike. Writing the entry must not bring the key into being.
      EXPECT_NE(run({L"reg.exe", L"query", kApproved})->status, 0u) << "key created";
    }

    ASSERT_TRUE(autostart.remove_entry());
    EXPECT_EQ(reg_query(kRun, L"Orvalis"), std::nullopt);
    EXPECT_EQ(reg_query(kApproved, L"Orvalis"), std::nullopt);
    // Nothing left to remove.
    const auto again = autostart.remove_entry();
    // Removing an entry that is not there is reported as an error with a text, not passed over as
    // success.
    ASSERT_FALSE(again);
    EXPECT_FALSE(again.error().empty());
    // TearDown comes only after both rounds, so the approval key of the first has to be deleted
    // here for the second to start without it.
    forget_registration();
  }
}

TEST_F(Autostart, TheDesktopRegistersThisProgramUnderTheProductName) {
  Win32Desktop desktop({});  // no engine: the loop is not run
  desktop.autostart().enable();
  // The running program is the test executable itself, so its path is the one that enable() has to
  // register.
  EXPECT_EQ(reg_query(kRun, widen(config::kProductName)),
            std::string(config::kProductName) + "    REG_SZ    \"" +
                narrow(test::beside_this_program(L"orvalis_win32_tests.exe").wstring()) +
                "\" --minimized");
  desktop.autostart().disable();
  EXPECT_EQ(reg_query(kRun, widen(config::kProductName)), std::nullopt);
  desktop.autostart().disable();  // nothing registered: nothing to do
  EXPECT_EQ(reg_query(kRun, widen(config::kProductName)), std::nullopt);
}

// The per-machine package's record, as it writes it or as something else
// left it, against the folders a copy of the program can run from.
TEST(MachineInstall, OnlyTheFolderThePackageRecordedIsTheMachines) {
  orvalis::testing::TempFolder temp;
  const auto installed = temp.path() / L"Orvalis";
  const auto elsewhere = temp.path() / L"Outra";
  // Both folders exist on disk, so the cases differ only in what the registry says about them.
  std::filesystem::create_directories(installed);
  std::filesystem::create_directories(elsewhere);
  // The same folder in capitals. Windows paths ignore case, so a record written this way must
  // still match.
  std::wstring shouted = installed.wstring();
  for (auto& c : shouted) c = static_cast<wchar_t>(::towupper(c));

  // Written with the registry calls: a path's trailing backslash would
  // escape the closing quote of a command line.
  const auto key = machine_install_key();
  // The result is dropped because there may be no key to delete, as before the first case.
  const auto forget = [&] {
    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
  };
  // RegSetKeyValueW creates a missing key, so a case can follow forget() directly. The size is in
  // bytes and includes the closing null: 7 characters give (7 + 1) * 2 = 16 bytes.
  const auto record = [&](const wchar_t* name, const std::wstring& value) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  };
  // One state of the record and the folder a copy runs from. The answer is true only when the
  // installer's name is the package's and the location is that folder, give or take a trailing
  // backslash or letter case.
  struct Case {
    const wchar_t* installed_by;  // none: no record at all
    std::wstring location;
    std::filesystem::path folder;
    bool machines;
  };
  // The last two rows each break one half of the rule: the right folder under another installer's
  // name, then the right installer with an empty location. Both values have to fit.
  const Case cases[] = {
      {nullptr, L"", installed, false},
      {kMachineInstaller, installed.wstring() + L"\\", installed, true},  // as the package has it
      {kMachineInstaller, shouted, installed, true},
      {kMachineInstaller, installed.wstring(), elsewhere, false},  // another copy on the machine
      {L"nsis", installed.wstring(), installed, false},
      {kMachineInstaller, L"", installed, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    // Without this, values of the row before would still be there for a row that writes none.
    forget();
    if (c.installed_by) {
      record(kInstalledByValue, c.installed_by);
      record(kInstallFolderValue, c.location);
    }
    EXPECT_EQ(installed_for_the_machine(c.folder), c.machines) << "case " << i;
  }
  // The test has no fixture to clean up after it, and the record would otherwise remain for
  // whatever reads the machine's key next.
  forget();
}

// --- the administrators' policies in Wine's registry --------------------------

const std::wstring kMachinePolicies = L"HKLM\\" + std::wstring(kPolicyKey);
const std::wstring kUserPolicies = L"HKCU\\" + std::wstring(kPolicyKey);

// The keys are deleted before a test as well as after it, because a run that was cut short may
// have left values behind. reg deletes subkeys along with a key, so Recommended goes too.
class RegistryPolicies : public ::testing::Test {
 protected:
  void SetUp() override { forget(); }
  void TearDown() override { forget(); }
  static void forget() {
    (void)run({L"reg.exe", L"delete", kMachinePolicies, L"/f"});
    (void)run({L"reg.exe", L"delete", kUserPolicies, L"/f"});
  }
  // The /f answers reg's question about overwriting; without it reg would wait for input when the
  // value already exists.
  static void dword(const std::wstring& key, const std::wstring& name, int value) {
    reg({L"add", key, L"/v", name, L"/t", L"REG_DWORD", L"/d", std::to_wstring(value), L"/f"});
  }
  // Serves for numbers with a fraction too, for which the registry has no type: zoom is stored as
  // the text 1.25 and expected back as a number.
  static void text(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
    reg({L"add", key, L"/v", name, L"/t", L"REG_SZ", L"/d", value, L"/f"});
  }
};

TEST_F(RegistryPolicies, MachineOverUserFixedOverRecommendedInTheirRegistryForms) {
  // Proves the empty start, so that what is read later can only come from the lines below.
  EXPECT_TRUE(read_registry_policies().empty());
  // The machine says 0 and the user 1, so the value alone shows which one won. The next policy is
  // set for the user only and has to come through with the user's scope.
  dword(kMachinePolicies, L"som_alarme", 0);
  dword(kUserPolicies, L"som_alarme", 1);
  dword(kUserPolicies, L"iniciar_com_windows", 1);
  text(kMachinePolicies, L"zoom", L"1.25");
  // Recommendations live in a subkey of each root. Both roots give pagina_inicial, and the
  // machine's has to win; silencio_inicio exists only for the user and must not be lost.
  text(kMachinePolicies + L"\\Recommended", L"pagina_inicial", L"/alarmes");
  text(kUserPolicies + L"\\Recommended", L"pagina_inicial", L"/grade");
  text(kUserPolicies + L"\\Recommended", L"silencio_inicio", L"22:00");
  dword(kUserPolicies, L"minimizar_bandeja", 7);  // no boolean
  std::vector<std::string> warnings;
  // Reading and judging are separate steps: the first call gathers what the registry holds, and
  // from() settles types and precedence. It reports a value it refuses through the callback and
  // carries on with the others.
  const auto policies = Policies::from(
      read_registry_policies(), [&warnings](const std::string& line) { warnings.push_back(line); });
  // fixed() gives null for a policy that is not set, so the test must stop here before the next
  // lines follow the pointer.
  ASSERT_NE(policies.fixed("som_alarme"), nullptr);
  EXPECT_EQ(policies.fixed("som_alarme")->value, false);
  EXPECT_EQ(policies.fixed("som_alarme")->origin, "HKLM\\SOFTWARE\\Policies\\Orvalis");
  EXPECT_EQ(policies.fixed("iniciar_com_windows")->value, true);
  EXPECT_EQ(policies.fixed("iniciar_com_windows")->scope, PolicyScope::kUser);
  EXPECT_EQ(policies.fixed("zoom")->value, 1.25);
  EXPECT_EQ(policies.recommended("pagina_inicial")->value, "/alarmes");
  EXPECT_EQ(policies.recommended("silencio_inicio")->value, "22:00");
  EXPECT_EQ(policies.fixed("minimizar_bandeja"), nullptr);
  // One warning in all: the user's overridden som_alarme is no cause for one. The line has to name
  // both the policy and the root, or an administrator could not find the value.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("minimizar_bandeja"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("HKCU"), std::string::npos) << warnings[0];
}

TEST_F(RegistryPolicies, AChangeIsReadAgainWithinMoments) {
  // The mutex, the condition and the list are declared before the watcher, so they are destroyed
  // after it and stay valid for its callbacks.
  std::mutex mutex;
  std::condition_variable woken;
  std::vector<PolicyDocuments> seen;
  RegistryPolicyWatcher watcher(
      kPolicyKey,
      [&](std::function<void()> task) {
        // There is no loop to post to, so a task runs on the thread that hands it over, under the
        // lock. The callback that fills seen takes no lock itself and relies on running inside
        // such a task.
        std::lock_guard lock(mutex);
        task();
        woken.notify_all();
      },
      [&seen](PolicyDocuments documents) { seen.push_back(std::move(documents)); });
  // Judges only the latest documents, so several notices for one change do no harm. The condition
  // is tested before the first wait too, and a change that has already arrived is not missed.
  const auto wait_for = [&](auto holds) {
    std::unique_lock lock(mutex);
    return woken.wait_for(lock, 15s, [&] { return !seen.empty() && holds(seen.back()); });
  };
  // The key does not exist yet: its parent is watched, then the key itself.
  text(kMachinePolicies, L"pagina_inicial", L"/alarmes");
  EXPECT_TRUE(wait_for([](const PolicyDocuments& documents) {
    return Policies::from(documents).fixed("pagina_inicial") != nullptr;
  }));
  // A change under the other root while the machine's policy stays in place: both roots have to be
  // watched.
  dword(kUserPolicies, L"som_alarme", 0);
  EXPECT_TRUE(wait_for([](const PolicyDocuments& documents) {
    return Policies::from(documents).fixed("som_alarme") != nullptr;
  }));
  // Deletes the key and not just its value, so the watcher loses the very thing it watches. The
  // user's policy remains, which is why the test looks for one policy and not for empty documents.
  reg({L"delete", kMachinePolicies, L"/f"});
  EXPECT_TRUE(wait_for([](const PolicyDocuments& documents) {
    return Policies::from(documents).fixed("pagina_inicial") == nullptr;
  }));
}

TEST(UserFolders, TheAppFolderIsTheRoamingFolderFollowedByTheIdentifier) {
  wchar_t appdata[MAX_PATH];
  // The call returns 0 when the variable does not exist, and the expected path would then have
  // nothing to start from.
  ASSERT_GT(::GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
  const auto folders = user_folders(config::kAppIdentifier);
  ASSERT_TRUE(folders.app);
  EXPECT_EQ(*folders.app, std::filesystem::path(appdata) / widen(config::kAppIdentifier));
  EXPECT_FALSE(folders.downloads.empty());
}

// Points Wine's handler of a scheme at a command while it lives. (Wine reads
// the handlers of the machine's classes, not a user's own.)
class SchemeHandler {
 public:
  // The scheme is moved into the key's path first; /ve then addresses that key's default value,
  // where Windows keeps a handler's command.
  SchemeHandler(std::wstring scheme, const std::wstring& command)
      : key_(L"HKCR\\" + std::move(scheme) + L"\\shell\\open\\command") {
    reg({L"add", key_, L"/ve", L"/d", command, L"/f"});
  }
  ~SchemeHandler() {
    // Back to Wine's own handler, which would hand the URL to a browser
    // of the machine that runs Wine.
    (void)run({L"reg.exe", L"add", key_, L"/ve", L"/d",
               L"\"C:\\windows\\system32\\winebrowser.exe\" \"%1\"", L"/f"});
  }

 private:
  // Kept because the destructor has to write to the same key.
  std::wstring key_;
};

TEST(OpenUrl, TheSchemesHandlerReceivesTheSerialisedUrl) {
  const auto record = std::filesystem::temp_directory_path() /
                      ("orvalis-url-" + std::to_string(::GetCurrentProcessId()) + ".txt");
  // The file's content is the signal the test waits for, so a leftover from an earlier process
  // with the same id would be taken for the URL.
  std::filesystem::remove(record);
  // Each path has quotes of its own, as has %1, which is replaced by the URL. The handler is a
  // named object so that it stays registered until the helper has run.
  const SchemeHandler handler(
      L"https", test::quote(test::beside_this_program(L"orvalis-win32-helper.exe").wstring()) +
                    L" record-url " + test::quote(record.wstring()) + L" \"%1\"");
  // Capitals in the host, spaces and accented letters. open_url gets href(), and the helper has to
  // receive exactly that, so nothing on the way may change it again.
  const auto url = Url::parse("https://Exemplo.com.br/câmeras e gravações?dia=1 2#início");
  ASSERT_TRUE(url);
  ASSERT_TRUE(Win32Shell{}.open_url(url->href()));
  std::string received;
  // The helper is a process of its own and may still be starting when open_url returns. A missing
  // file reads as empty, so the loop goes on until there is content or 20 seconds have passed.
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       received.empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    std::ifstream in(record, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(received, url->href() + "\n");
  std::filesystem::remove(record);
}

TEST(OpenUrl, ASchemeWithoutHandlerGivesTheSystemsErrorText) {
  const auto opened = Win32Shell{}.open_url("orvalis-sem-dono:teste");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

// The visible top-level dialog with this title, waited for.
HWND find_box(const std::wstring& title, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(20ms)) {
    // #32770 is the window class of Windows dialogs; message boxes and task dialogs share it, so
    // one search serves both.
    HWND box = ::FindWindowW(L"#32770", title.c_str());
    // A dialog exists before it is shown. One that is not yet visible is looked for again, as its
    // controls may still be missing.
    if (box && ::IsWindowVisible(box)) return box;
  }
  return nullptr;
}

// What add_part gathers from one box: the captions of its visible buttons in the order met, the
// last icon found, and the static texts joined without a separator.
struct BoxParts {
  std::vector<std::wstring> buttons;
  HICON icon = nullptr;
  std::wstring texts;
};

// EnumChildWindows also visits the children of children, so nested controls are found. It passes
// on the caller's BoxParts as the LPARAM, and TRUE keeps it going.
BOOL CALLBACK add_part(HWND child, LPARAM parts_pointer) {
  auto& parts = *reinterpret_cast<BoxParts*>(parts_pointer);
  wchar_t type[64] = {}, text[512] = {};
  ::GetClassNameW(child, type, 64);
  ::GetWindowTextW(child, text, 512);
  const auto style = ::GetWindowLongW(child, GWL_STYLE);
  if (_wcsicmp(type, L"Button") == 0 && ::IsWindowVisible(child)) parts.buttons.push_back(text);
  if (_wcsicmp(type, L"Static") == 0) {
    // The kind of a static control is a number in the low bits of its style, not a flag, so the
    // other bits must be masked off before comparing.
    if ((style & SS_TYPEMASK) == SS_ICON) {
      parts.icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
    } else {
      parts.texts += text;
    }
  }
  return TRUE;
}

TEST(MessageBoxes, ShowWithoutBlockingWithTheirKindsIconAndOneOkButton) {
  const std::pair<MessageKind, LPCWSTR> kinds[] = {{MessageKind::kInformation, IDI_INFORMATION},
                                                   {MessageKind::kWarning, IDI_WARNING},
                                                   {MessageKind::kError, IDI_ERROR}};
  for (const auto& [kind, icon] : kinds) {
    // The kind's number gives each round its own title, so find_box cannot pick up the box of the
    // round before.
    const auto title = "Sobre o Orvalis " + std::to_string(static_cast<int>(kind));
    SCOPED_TRACE(title);
    const auto start = std::chrono::steady_clock::now();
    show_message({title, "Versão 0.1.0\nAutenticação e dados", kind}, "Orvalis");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the caller waited";

    HWND box = find_box(widen(title), 20s);
    ASSERT_TRUE(box) << "no box";
    BoxParts parts;
    ::EnumChildWindows(box, add_part, reinterpret_cast<LPARAM>(&parts));
    EXPECT_EQ(parts.buttons, std::vector<std::wstring>{L"OK"});
    // System icons are shared, so loading the same one again gives the same handle and comparing
    // handles is enough.
    EXPECT_EQ(parts.icon, ::LoadIconW(nullptr, icon));
    EXPECT_NE(parts.texts.find(L"Versão 0.1.0"), std::wstring::npos);
    // The user answers; the box goes.
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The click is only posted, so the box closes a little later; the wait is at most 200 * 10 ms
    // = 2 seconds.
    for (int i = 0; i < 200 && ::IsWindow(box); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(::IsWindow(box));
  }
}

TEST(MessageBoxes, AnUntitledBoxTakesTheDefaultTitle) {
  // The second argument counts only when the message has no title of its own, as the test above
  // shows by finding its boxes under theirs.
  show_message({"", "sem título", MessageKind::kInformation}, "Orvalis padrão");
  HWND box = find_box(L"Orvalis padrão", 20s);
  ASSERT_TRUE(box);
  ::PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST(Questions, AskWithoutBlockingShowBothAnswersAndReportThePressedOne) {
  for (const bool press_yes : {true, false}) {
    const auto title = std::string("Orvalis pergunta ") + (press_yes ? "sim" : "nao");
    SCOPED_TRACE(title);
    // A promise takes one value only, so a callback that ran twice would throw.
    std::promise<bool> answer;
    auto answered = answer.get_future();
    const auto start = std::chrono::steady_clock::now();
    ask({title, "O serviço pede acesso à câmera.", "Permitir", "Negar"},
        [&answer](bool yes) { answer.set_value(yes); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the caller waited";

    HWND box = find_box(widen(title), 20s);
    ASSERT_TRUE(box) << "no question";
    BoxParts parts;
    ::EnumChildWindows(box, add_part, reinterpret_cast<LPARAM>(&parts));
    // The order matters as well: the accepting answer comes first.
    EXPECT_EQ(parts.buttons, (std::vector<std::wstring>{L"Permitir", L"Negar"}));
    // The user presses one of them.
    const auto pressed = press_yes ? L"Permitir" : L"Negar";
    HWND button = ::FindWindowExW(box, nullptr, L"Button", pressed);
    // FindWindowExW looks at direct children only, so a button that sits deeper needs this second
    // search.
    if (!button) {
      // A task dialog keeps its buttons one level down.
      for (HWND child = ::GetWindow(box, GW_CHILD); child && !button;
           child = ::GetWindow(child, GW_HWNDNEXT)) {
        button = ::FindWindowExW(child, nullptr, L"Button", pressed);
      }
    }
    ASSERT_TRUE(button);
    ::PostMessageW(button, BM_CLICK, 0, 0);
    // The wait has a limit because get() alone would block for good if no answer came.
    ASSERT_EQ(answered.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(answered.get(), press_yes);
  }
}

}  // namespace
}  // namespace orvalis::win32
