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

# The update feed (Windows, per-user installs): a signed manifest on the
# service's host, and the public half of the release key that signs it, as a
# PEM file (`openssl ec -pubout`). Without a key the client never checks for
# updates.
set(ORVALIS_UPDATE_FEED "" CACHE STRING
    "HTTPS address of the update manifest (empty: https://<service host>/cliente/windows/atualizacao.json)")
if(ORVALIS_UPDATE_FEED STREQUAL "")
  set(ORVALIS_UPDATE_FEED "https://${ORVALIS_SERVICE_HOST}/cliente/windows/atualizacao.json")
endif()
set(ORVALIS_UPDATE_PUBLIC_KEY "" CACHE FILEPATH
    "PEM file of the release key's public half (ECDSA P-256); empty: no update check")
if(NOT ORVALIS_UPDATE_FEED MATCHES "^https://[^/?#]+/")
  message(FATAL_ERROR "ORVALIS_UPDATE_FEED must be an https:// address")
endif()
set(ORVALIS_UPDATE_KEY_BASE64 "")
if(NOT ORVALIS_UPDATE_PUBLIC_KEY STREQUAL "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ORVALIS_UPDATE_PUBLIC_KEY}")
  file(READ "${ORVALIS_UPDATE_PUBLIC_KEY}" pem)
  string(REGEX REPLACE "[ \t\r\n]" "" pem "${pem}")
  # A P-256 key with an uncompressed point has this prefix and this length.
  set(body "")
  if(pem MATCHES "^-----BEGINPUBLICKEY-----(MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE[A-Za-z0-9+/]+==)-----ENDPUBLICKEY-----$")
    set(body "${CMAKE_MATCH_1}")
  endif()
  string(LENGTH "${body}" body_length)
  if(NOT body_length EQUAL 124)
    message(FATAL_ERROR "ORVALIS_UPDATE_PUBLIC_KEY must be the PEM public key of an ECDSA P-256 key")
  endif()
  set(ORVALIS_UPDATE_KEY_BASE64 "${body}")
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

# The link policy's table in its one place: which URLs the main window shows
# (internal), which go to the system's default handler (external); every
# other URL is refused. A row names a scheme and, optionally, the one host it
# holds for ("host") or the one it does not ("not_host"); a URL is internal
# when an internal row matches it, else external when an external one does.
# The row marked "service" is the service's own: a link on one of its pages
# leaves the service when its host (and port) differs from that row's host.
# Generated from it here: the host's rules (ORVALIS_LINK_RULES), the page
# script's service host, the pages' sorter (in the page build) and the GTK
# web views' content rules, which let through only internal documents.
set(link_policy "${CMAKE_SOURCE_DIR}/src/lib/net/link_policy.json")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${link_policy}")
file(READ "${link_policy}" policy)
string(JSON count LENGTH "${policy}")
math(EXPR last "${count} - 1")
set(ORVALIS_LINK_RULES "")
set(ORVALIS_LINK_RULES_JSON "")
set(ORVALIS_LINK_SERVICE_HOST "")
# A top-frame document is blocked unless a later rule lets it through.
set(ORVALIS_MAIN_FRAME_RULES [=[{"trigger":{"url-filter":".*","resource-type":["document"],"load-context":["top-frame"]},"action":{"type":"block"}}]=])
# Text in the content rules' expression syntax, as JSON string text: the
# table's schemes and hosts hold no other character that syntax gives a
# meaning to than "." and "+".
function(orvalis_rule_literal out text)
  string(REGEX REPLACE "([.+])" "\\\\\\\\\\1" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
foreach(i RANGE ${last})
  string(JSON class GET "${policy}" ${i} class)
  string(JSON scheme GET "${policy}" ${i} scheme)
  string(JSON host ERROR_VARIABLE no_host GET "${policy}" ${i} host)
  string(JSON not_host ERROR_VARIABLE no_not_host GET "${policy}" ${i} not_host)
  string(JSON service ERROR_VARIABLE no_service GET "${policy}" ${i} service)
  foreach(part scheme host not_host)
    string(REPLACE "{service_host}" "${ORVALIS_SERVICE_HOST}" ${part} "${${part}}")
    string(REPLACE "{private_scheme}" "${ORVALIS_PRIVATE_SCHEME}" ${part} "${${part}}")
    string(REPLACE "{private_host}" "${ORVALIS_PRIVATE_HTTP_HOST}" ${part} "${${part}}")
  endforeach()
  if(NOT class MATCHES "^(internal|external)$")
    message(FATAL_ERROR "link_policy.json: row ${i}: the class is internal or external")
  endif()
  if(NOT scheme MATCHES "^[a-z][a-z0-9+.-]*$")
    message(FATAL_ERROR "link_policy.json: row ${i}: bad scheme '${scheme}'")
  endif()
  if(NOT no_host AND NOT no_not_host)
    message(FATAL_ERROR "link_policy.json: row ${i}: host or not_host, not both")
  endif()
  set(match kAny)
  set(row_host "")
  if(NOT no_host)
    set(match kIs)
    set(row_host "${host}")
  elseif(NOT no_not_host)
    set(match kIsNot)
    set(row_host "${not_host}")
  endif()
  if(NOT match STREQUAL "kAny" AND NOT row_host MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
    message(FATAL_ERROR "link_policy.json: row ${i}: bad host '${row_host}'")
  endif()
  if(NOT no_service AND service)
    if(NOT class STREQUAL "internal" OR NOT match STREQUAL "kIs" OR NOT ORVALIS_LINK_SERVICE_HOST STREQUAL "")
      message(FATAL_ERROR "link_policy.json: row ${i}: one service row, internal, with its host")
    endif()
    set(ORVALIS_LINK_SERVICE_HOST "${row_host}")
  endif()

  if(class STREQUAL "internal")
    set(cxx_class kInternal)
  else()
    set(cxx_class kExternal)
  endif()
  string(APPEND ORVALIS_LINK_RULES "  RULE(${cxx_class}, \"${scheme}\", ${match}, \"${row_host}\") \\\n")

  set(js "{\"class\":\"${class}\",\"scheme\":\"${scheme}\"")
  if(match STREQUAL "kIs")
    string(APPEND js ",\"host\":\"${row_host}\"")
  elseif(match STREQUAL "kIsNot")
    string(APPEND js ",\"not_host\":\"${row_host}\"")
  endif()
  if(NOT ORVALIS_LINK_RULES_JSON STREQUAL "")
    string(APPEND ORVALIS_LINK_RULES_JSON ",")
  endif()
  string(APPEND ORVALIS_LINK_RULES_JSON "${js}}")

  # An internal row lets its documents through the content rules: the
  # scheme, or the scheme on its host with any user information and port
  # (a special scheme's serialised URL always has a path after its host).
  if(class STREQUAL "internal")
    orvalis_rule_literal(scheme_text "${scheme}")
    if(match STREQUAL "kAny")
      set(filters "^${scheme_text}:")
    elseif(match STREQUAL "kIs")
      orvalis_rule_literal(host_text "${row_host}")
      set(filters "^${scheme_text}://${host_text}(:[0-9]+)?/"
                  "^${scheme_text}://[^/]*@${host_text}(:[0-9]+)?/")
    else()
      message(FATAL_ERROR "link_policy.json: row ${i}: an internal row names no host it excludes")
    endif()
    foreach(filter IN LISTS filters)
      string(APPEND ORVALIS_MAIN_FRAME_RULES
             ",{\"trigger\":{\"url-filter\":\"${filter}\"},\"action\":{\"type\":\"ignore-previous-rules\"}}")
    endforeach()
  endif()
endforeach()
if(ORVALIS_LINK_SERVICE_HOST STREQUAL "")
  message(FATAL_ERROR "link_policy.json: no row is the service's")
endif()
set(ORVALIS_LINK_RULES_JSON "[${ORVALIS_LINK_RULES_JSON}]")
set(ORVALIS_MAIN_FRAME_RULES "[${ORVALIS_MAIN_FRAME_RULES}]")

set(ORVALIS_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.hpp.in"
               "${ORVALIS_GENERATED_DIR}/orvalis/build_config.hpp" @ONLY)
