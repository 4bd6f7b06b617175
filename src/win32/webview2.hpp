// The engine's interfaces (the WebView2 SDK's header) and what the shell
// needs around them: the function that creates an environment, the options
// object handed to it, and the loader DLL that provides the real function.
#pragma once

#include "base/win32/windows.hpp"

#include <WebView2.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "win32/com.hpp"

namespace orvalis::win32 {

// CreateCoreWebView2EnvironmentWithOptions, or a stand-in with its contract:
// the handler runs later, on the calling thread's message loop.
using CreateEnvironment = std::function<HRESULT(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

// The function of the loader DLL at `dll`, loaded by its full path; the
// system's text when the DLL or its function cannot be loaded.
std::expected<CreateEnvironment, std::string> load_environment_factory(
    const std::filesystem::path& dll);

// The loader beside the running program.
std::filesystem::path loader_beside_program();

// The options the client creates its environment with: the runtime version
// the SDK was built for, nothing else.
Com<ICoreWebView2EnvironmentOptions> make_environment_options();

}  // namespace orvalis::win32
