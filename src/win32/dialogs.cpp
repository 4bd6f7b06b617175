#include "win32/dialogs.hpp"

#include "base/win32/windows.hpp"

#include <commctrl.h>

#include <string>
#include <thread>

#include "base/win32/text.hpp"

namespace orvalis::win32 {

namespace {

UINT icon_of(MessageKind kind) {
  switch (kind) {
    case MessageKind::kWarning:
      return MB_ICONWARNING;
    case MessageKind::kError:
      return MB_ICONERROR;
    case MessageKind::kInformation:
      break;
  }
  return MB_ICONINFORMATION;
}

}  // namespace

void show_message(const MessageBox& message, std::string_view default_title) {
  const auto title = widen(message.title.empty() ? default_title : message.title);
  const auto text = widen(message.text);
  const UINT style = MB_OK | icon_of(message.kind) | MB_SETFOREGROUND;
  std::thread([title, text, style] {
    ::MessageBoxW(nullptr, text.c_str(), title.c_str(), style);
  }).detach();
}

namespace {

constexpr int kYes = 100;
constexpr int kNo = 101;

// TaskDialogIndirect comes with version 6 of the common controls only,
// which a program gets through its manifest; it is looked up when asked.
using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

bool ask_in_task_dialog(const std::wstring& title, const std::wstring& text,
                        const std::wstring& yes, const std::wstring& no, bool& answer) {
  HMODULE controls = ::GetModuleHandleW(L"comctl32.dll");
  if (!controls) controls = ::LoadLibraryW(L"comctl32.dll");
  if (!controls) return false;
  const auto task_dialog = reinterpret_cast<TaskDialogFunction>(
      reinterpret_cast<void*>(::GetProcAddress(controls, "TaskDialogIndirect")));
  if (!task_dialog) return false;
  const TASKDIALOG_BUTTON buttons[] = {{kYes, yes.c_str()}, {kNo, no.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_INFORMATION_ICON;
  config.pszContent = text.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = kNo;
  int pressed = 0;
  if (FAILED(task_dialog(&config, &pressed, nullptr, nullptr))) return false;
  answer = pressed == kYes;
  return true;
}

}  // namespace

void ask(const Question& question, std::function<void(bool yes)> answered) {
  std::thread([title = widen(question.title), text = widen(question.text),
               yes = widen(question.yes), no = widen(question.no), answered = std::move(answered)] {
    bool answer = false;
    if (!ask_in_task_dialog(title, text, yes, no, answer)) {
      answer =
          ::MessageBoxW(nullptr, text.c_str(), title.c_str(),
                        MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_SETFOREGROUND) == IDYES;
    }
    if (answered) answered(answer);
  }).detach();
}

}  // namespace orvalis::win32
