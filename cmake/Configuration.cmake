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

# Timing marks on start-up's steps, written to stderr: for the performance
# bench's build only (README), never for a product build.
option(ORVALIS_STARTUP_MARKS "Write timing marks of start-up's steps to stderr (bench builds only)" OFF)
if(ORVALIS_STARTUP_MARKS)
  set(ORVALIS_STARTUP_MARKS_VALUE 1)
else()
  set(ORVALIS_STARTUP_MARKS_VALUE 0)
endif()

# How the settings page and the tray name start with the system: after the
# system it starts with.
if(WIN32)
  set(ORVALIS_AUTOSTART_LABEL "Iniciar com o Windows")
else()
  set(ORVALIS_AUTOSTART_LABEL "Iniciar com o sistema")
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

# The settings record's fields, names and defaults in their one place: the
# host's record and codec are generated from it here, the settings page's
# defaults in the page build.
set(settings_record "${CMAKE_SOURCE_DIR}/src/lib/store/settings_record.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${settings_record}")
file(READ "${settings_record}" record)
string(JSON count LENGTH "${record}")
math(EXPR last "${count} - 1")
set(ORVALIS_SETTINGS_FIELDS "")
set(ORVALIS_SETTINGS_DEFAULTS "")
foreach(i RANGE ${last})
  string(JSON name GET "${record}" ${i} 0)
  string(JSON kind TYPE "${record}" ${i} 1)
  string(JSON value GET "${record}" ${i} 1)
  if(NOT name MATCHES "^[a-z][a-z_]*$")
    message(FATAL_ERROR "settings_record.json: bad field name '${name}'")
  endif()
  if(kind STREQUAL "BOOLEAN")
    if(value)
      set(value true)
    else()
      set(value false)
    endif()
    set(cxx "FIELD(bool, ${name}, ${value})")
    set(js "${value}")
  elseif(kind STREQUAL "STRING")
    if(value MATCHES "[\\\"]")
      message(FATAL_ERROR "settings_record.json: '${name}' needs no quote or backslash")
    endif()
    set(cxx "FIELD(std::string, ${name}, \"${value}\")")
    set(js "\"${value}\"")
  elseif(kind STREQUAL "NUMBER")
    set(cxx "FIELD(double, ${name}, ${value})")
    set(js "${value}")
  else()
    message(FATAL_ERROR "settings_record.json: '${name}' must be a boolean, a string or a number")
  endif()
  string(APPEND ORVALIS_SETTINGS_FIELDS "  ${cxx} \\\n")
  if(NOT ORVALIS_SETTINGS_DEFAULTS STREQUAL "")
    string(APPEND ORVALIS_SETTINGS_DEFAULTS ",")
  endif()
  string(APPEND ORVALIS_SETTINGS_DEFAULTS "\"${name}\":${js}")
endforeach()
set(ORVALIS_SETTINGS_DEFAULTS "{${ORVALIS_SETTINGS_DEFAULTS}}")

set(ORVALIS_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in"
               "${ORVALIS_GENERATED_DIR}/orvalis/build_config.hpp" @ONLY)
