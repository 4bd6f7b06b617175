// Processes, paths and the registry for the Windows tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/win32/handles.hpp"
#include "base/win32/text.hpp"

namespace orvalis::win32::test {

// One argument of a command line, quoted as CommandLineToArgvW reads it back.
inline std::wstring quote(std::wstring_view argument) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are escaped, and so is the quote.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');  // before the closing quote
  return quoted + L"\"";
}

inline std::wstring command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const auto& argument : arguments) line += (line.empty() ? L"" : L" ") + quote(argument);
  return line;
}

// A program of the build beside the running test.
inline std::filesystem::path beside_this_program(std::wstring_view name) {
  wchar_t path[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
  return std::filesystem::path(std::wstring(path, length)).parent_path() / name;
}

// A path of the machine that runs Wine, as Windows programs under Wine see
// it (its root is drive Z:).
inline std::filesystem::path host_path(std::string_view path) {
  std::wstring windows = L"Z:" + widen(path);
  for (auto& c : windows) {
    if (c == L'/') c = L'\\';
  }
  return windows;
}

struct Started {
  UniqueHandle process;
  DWORD id = 0;
};

inline std::optional<Started> start(const std::vector<std::wstring>& arguments,
                                    HANDLE output = nullptr) {
  auto line = command_line(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                        nullptr, &startup, &info)) {
    return std::nullopt;
  }
  ::CloseHandle(info.hThread);
  return Started{UniqueHandle(info.hProcess), info.dwProcessId};
}

// The exit status, or nothing when the process is still running at the end
// of `limit`.
inline std::optional<DWORD> wait_for_exit(const Started& started, std::chrono::milliseconds limit) {
  if (::WaitForSingleObject(started.process.get(), static_cast<DWORD>(limit.count())) !=
      WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD status = 0;
  ::GetExitCodeProcess(started.process.get(), &status);
  return status;
}

struct Output {
  DWORD status = 0;
  std::string text;
};

// Runs a program to its end and takes what it writes.
inline std::optional<Output> run(const std::vector<std::wstring>& arguments) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!::CreatePipe(&read, &write, &inherit, 0)) return std::nullopt;
  UniqueHandle reader(read), writer(write);
  ::SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  auto started = start(arguments, write);
  writer.reset();  // the child's copy is the last writer
  if (!started) return std::nullopt;
  Output output;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(read, buffer, sizeof buffer, &n, nullptr) && n > 0)
    output.text.append(buffer, n);
  auto status = wait_for_exit(*started, std::chrono::seconds(30));
  if (!status) return std::nullopt;
  output.status = *status;
  return output;
}

}  // namespace orvalis::win32::test
