// Text at the edge of the Windows API: the host speaks UTF-8, Windows UTF-16.
#pragma once

#include "base/win32/windows.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace orvalis::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code (GetLastError, an HRESULT), in UTF-8.
std::string error_text(DWORD code);

// The program's command line after the program name, in UTF-8.
std::vector<std::string> command_line_arguments();

}  // namespace orvalis::win32
