# The WebView2 SDK: its header and its loader DLL, from the NuGet package,
# restored into the build folder once per version with `dotnet restore`.
#
# Gives the target orvalis_webview2_sdk (the header, as a system include, with
# the one header it names that mingw-w64 spells in lower case) and the
# variable ORVALIS_WEBVIEW2_LOADER (the x64 WebView2Loader.dll).

# One version, pinned: the oldest the package source serves, which already
# has everything the client uses (the profile's permission state, clearing
# browsing data, muting).
set(ORVALIS_WEBVIEW2_VERSION "1.0.2903.40")

set(webview2_dir "${CMAKE_BINARY_DIR}/webview2")
set(webview2_package
    "${webview2_dir}/packages/microsoft.web.webview2/${ORVALIS_WEBVIEW2_VERSION}")
set(webview2_stamp "${webview2_dir}/.stamp")

set(restored "")
if(EXISTS "${webview2_stamp}")
  file(READ "${webview2_stamp}" restored)
endif()
if(NOT restored STREQUAL ORVALIS_WEBVIEW2_VERSION
   OR NOT EXISTS "${webview2_package}/build/native/include/WebView2.h")
  find_program(DOTNET dotnet REQUIRED)
  message(STATUS "Restoring Microsoft.Web.WebView2 ${ORVALIS_WEBVIEW2_VERSION}")
  file(REMOVE_RECURSE "${webview2_dir}")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/webview2/sdk.proj.in" "${webview2_dir}/sdk.proj" @ONLY)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
            DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 "DOTNET_CLI_HOME=${webview2_dir}/home"
            "${DOTNET}" restore "${webview2_dir}/sdk.proj" --packages "${webview2_dir}/packages"
            --verbosity quiet
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT EXISTS "${webview2_package}/build/native/include/WebView2.h")
    message(FATAL_ERROR "dotnet restore of Microsoft.Web.WebView2 ${ORVALIS_WEBVIEW2_VERSION} failed")
  endif()
  file(WRITE "${webview2_stamp}" "${ORVALIS_WEBVIEW2_VERSION}")
endif()

# WebView2.h includes "EventToken.h"; mingw-w64 has it as eventtoken.h.
file(WRITE "${webview2_dir}/shim/EventToken.h" "#include <eventtoken.h>\n")

add_library(orvalis_webview2_sdk INTERFACE)
target_include_directories(orvalis_webview2_sdk SYSTEM INTERFACE
  "${webview2_dir}/shim" "${webview2_package}/build/native/include")
set(ORVALIS_WEBVIEW2_LOADER "${webview2_package}/build/native/x64/WebView2Loader.dll")
