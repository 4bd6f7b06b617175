/*
 * Supplies the updater with a folder, a signer check and a way to start the setup, for a copy
 * installed per user. A copy installed for the machine, or one whose path or folder cannot be
 * found, gets no platform at all. The check compares a setup with the running program's own file.
 */
#include "win32/updates.hpp"

#include "base/win32/windows.hpp"

#include <shlobj.h>

#include <memory>

#include "base/win32/text.hpp"
#include "lib/core/config.hpp"
#include "win32/install.hpp"
#include "win32/signer.hpp"

namespace orvalis::win32 {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> local_app_data() {
  wchar_t* path = nullptr;
  const HRESULT result =
      ::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
  const std::unique_ptr<wchar_t, decltype(&::CoTaskMemFree)> owned(path, &::CoTaskMemFree);
  if (FAILED(result) || !path) return std::nullopt;
  return fs::path(path);
}

// The setup quietly, in a process of its own that outlives this one: no
// handle inherited, no console, its own process group.
bool start_setup(const fs::path& setup, const std::optional<std::vector<std::string>>& restart) {
  // The path is quoted for its spaces. With restart {"a", "b"} the line ends in /S /iniciar=a b;
  // an empty list still adds /iniciar=, and no list leaves it out.
  std::wstring command = L"\"" + setup.wstring() + L"\" /S";
  if (restart) {
    std::wstring arguments;
    for (const auto& argument : *restart) {
      if (!arguments.empty()) arguments += L' ';
      arguments += widen(argument);
    }
    command += L" /iniciar=" + arguments;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the mutable buffer. Success means the
  // setup started, not that it finished.
  if (!::CreateProcessW(setup.c_str(), command.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                        setup.parent_path().c_str(), &startup, &process)) {
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

}  // namespace

bool machine_install() {
  const fs::path program = running_program();
  return !program.empty() && installed_for_the_machine(program.parent_path());
}

std::optional<UpdatePlatform> update_platform() {
  const fs::path program = running_program();
  if (program.empty() || installed_for_the_machine(program.parent_path())) return std::nullopt;
  const auto local = local_app_data();
  if (!local) return std::nullopt;
  return UpdatePlatform{
      .folder = *local / widen(config::kAppIdentifier) / L"atualizacao",
      .signer = [program](const fs::path& setup) { return same_signer(setup, program); },
      .install = start_setup,
  };
}

}  // namespace orvalis::win32
