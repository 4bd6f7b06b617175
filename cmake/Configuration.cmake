# Build-time configuration of the client. Everything here is compiled into
# the generated header build_config.hpp and, for the values the pages need,
# handed to the page build.

set(ORVALIS_PRODUCT_NAME "Orvalis" CACHE STRING "Product name")
# The project's version is the one version: the program, its pages and its
# packages all take it from here.
set(ORVALIS_VERSION "${PROJECT_VERSION}")
set(ORVALIS_APP_IDENTIFIER "br.com.orvalis.desktop" CACHE STRING
    "Reverse-domain identifier: names the per-user folder and keys the single-instance guard")
set(ORVALIS_DESCRIPTION "Cliente desktop seguro do Orvalis" CACHE STRING "Package description")
set(ORVALIS_SERVICE_HOST "monitor.orvalis.com.br" CACHE STRING
    "Host name of the monitoring service (no scheme, no port)")

if(NOT ORVALIS_SERVICE_HOST MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "ORVALIS_SERVICE_HOST must be a lower-case host name without scheme or port")
endif()

# The web views' acceleration policy: "auto" follows the display's GL
# renderer (a software one never composites, a GPU keeps the engine's
# default); "never" and "default" fix it, for builds that compare the two.
set(ORVALIS_ACCELERATION "auto" CACHE STRING "Acceleration policy of the web views: auto, never or default")
set_property(CACHE ORVALIS_ACCELERATION PROPERTY STRINGS auto never default)
if(NOT ORVALIS_ACCELERATION MATCHES "^(auto|never|default)$")
  message(FATAL_ERROR "ORVALIS_ACCELERATION must be auto, never or default")
endif()

# The private origin of the program's own pages and the page-to-host channel.
# These are the one place that names them; the host and the pages both take
# them from here.
set(ORVALIS_PRIVATE_SCHEME "orvalis")
set(ORVALIS_PRIVATE_SCHEME_HOST "localhost")
set(ORVALIS_PRIVATE_HTTP_HOST "orvalis.localhost")
set(ORVALIS_CHANNEL_SCHEME "ipc")
set(ORVALIS_CHANNEL_HTTP_ORIGIN "http://ipc.localhost")
set(ORVALIS_IPC_GLOBAL "__ORVALIS_IPC__")
# Which form the pages and the channel take: the scheme form where the engine
# registers schemes of its own (WebKitGTK), the http form on the private host
# names where the engine answers requests through a filter (WebView2).
if(WIN32)
  set(ORVALIS_PRIVATE_ORIGIN "http://${ORVALIS_PRIVATE_HTTP_HOST}")
  set(ORVALIS_CHANNEL_BASE "${ORVALIS_CHANNEL_HTTP_ORIGIN}/")
else()
  set(ORVALIS_PRIVATE_ORIGIN "${ORVALIS_PRIVATE_SCHEME}://${ORVALIS_PRIVATE_SCHEME_HOST}")
  set(ORVALIS_CHANNEL_BASE "${ORVALIS_CHANNEL_SCHEME}://localhost/")
endif()

set(ORVALIS_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in"
               "${ORVALIS_GENERATED_DIR}/orvalis/build_config.hpp" @ONLY)
