// How this copy of the program came to be installed. The per-machine
// Windows Installer package records itself under HKLM\SOFTWARE\<product>:
// which installer put the program there and the folder it went to. A copy
// that it installed belongs to the machine's administrators, who update it
// with their own deployment tools; a per-user install, or a copy elsewhere
// on a machine that also has the package, does not.
#pragma once

#include <filesystem>
#include <string>

namespace orvalis::win32 {

inline constexpr wchar_t kInstalledByValue[] = L"InstalledBy";
inline constexpr wchar_t kMachineInstaller[] = L"msi";
inline constexpr wchar_t kInstallFolderValue[] = L"InstallLocation";

// SOFTWARE\<product name>, under HKEY_LOCAL_MACHINE (its 64-bit view).
std::wstring machine_install_key();

// True when the per-machine package installed the program that lives in
// `folder` (the running program's folder, for the program itself).
bool installed_for_the_machine(const std::filesystem::path& folder);

}  // namespace orvalis::win32
