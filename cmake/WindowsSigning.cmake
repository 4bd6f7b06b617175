# Authenticode signatures on the shipped Windows files, made at build time by
# osslsigncode (cmake/authenticode-sign.sh) when the build is given a
# certificate:
#
#   ORVALIS_SIGN_PKCS12          a PKCS#12 file with the key and its chain
#   ORVALIS_SIGN_PKCS11_MODULE   or a PKCS#11 module, for a key kept in a
#   ORVALIS_SIGN_PKCS11_KEY      hardware module: the key's PKCS#11 URI,
#   ORVALIS_SIGN_CERTS           and the certificate chain (a PEM file)
#   ORVALIS_SIGN_PKCS11_ENGINE   the OpenSSL engine that loads the module
#                                (optional; osslsigncode finds its default)
#   ORVALIS_SIGN_PASSWORD_FILE   the file holding the PKCS#12 password or the
#                                module's PIN (optional; never the password
#                                itself, which then stays out of the cache and
#                                out of every command line the build shows)
#   ORVALIS_SIGN_TIMESTAMP_URL   an RFC 3161 timestamp server (optional)
#
# Inner files are signed before the files that carry them: the program as it
# is linked, the uninstaller and then the setup program as NSIS makes them,
# the MSI last. WebView2Loader.dll is shipped as its maker signed it.
#
# ORVALIS_SIGNING is ON when the build signs. orvalis_sign_command(<var>)
# gives the command, a list, to which the file's path is appended;
# orvalis_sign_after_link(<target>) signs a program as it is linked.

include_guard(GLOBAL)

set(ORVALIS_SIGN_PKCS12 "" CACHE FILEPATH "PKCS#12 file to sign the Windows files with")
set(ORVALIS_SIGN_PKCS11_MODULE "" CACHE FILEPATH "PKCS#11 module holding the signing key")
set(ORVALIS_SIGN_PKCS11_KEY "" CACHE STRING "PKCS#11 URI of the signing key")
set(ORVALIS_SIGN_PKCS11_ENGINE "" CACHE FILEPATH "OpenSSL engine for the PKCS#11 module")
set(ORVALIS_SIGN_CERTS "" CACHE FILEPATH "Certificate chain of a PKCS#11 key (PEM)")
set(ORVALIS_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the PKCS#12 password or the PIN")
set(ORVALIS_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 timestamp server for the signatures")

function(orvalis_signing_file variable)
  if(NOT EXISTS "${${variable}}")
    message(FATAL_ERROR "${variable}: no file ${${variable}}")
  endif()
endfunction()

set(options "")
set(signing_inputs "")
if(ORVALIS_SIGN_PKCS12 AND ORVALIS_SIGN_PKCS11_MODULE)
  message(FATAL_ERROR "ORVALIS_SIGN_PKCS12 and ORVALIS_SIGN_PKCS11_MODULE: give one of them")
elseif(ORVALIS_SIGN_PKCS12)
  orvalis_signing_file(ORVALIS_SIGN_PKCS12)
  list(APPEND options -pkcs12 "${ORVALIS_SIGN_PKCS12}")
  list(APPEND signing_inputs "${ORVALIS_SIGN_PKCS12}")
elseif(ORVALIS_SIGN_PKCS11_MODULE)
  if(NOT ORVALIS_SIGN_PKCS11_KEY OR NOT ORVALIS_SIGN_CERTS)
    message(FATAL_ERROR "ORVALIS_SIGN_PKCS11_MODULE needs ORVALIS_SIGN_PKCS11_KEY and ORVALIS_SIGN_CERTS")
  endif()
  orvalis_signing_file(ORVALIS_SIGN_PKCS11_MODULE)
  orvalis_signing_file(ORVALIS_SIGN_CERTS)
  if(ORVALIS_SIGN_PKCS11_ENGINE)
    list(APPEND options -pkcs11engine "${ORVALIS_SIGN_PKCS11_ENGINE}")
  endif()
  list(APPEND options -pkcs11module "${ORVALIS_SIGN_PKCS11_MODULE}"
                      -key "${ORVALIS_SIGN_PKCS11_KEY}" -certs "${ORVALIS_SIGN_CERTS}")
  list(APPEND signing_inputs "${ORVALIS_SIGN_CERTS}")
endif()

if(options)
  set(ORVALIS_SIGNING ON)
  find_program(ORVALIS_OSSLSIGNCODE osslsigncode REQUIRED)
  if(ORVALIS_SIGN_PASSWORD_FILE)
    orvalis_signing_file(ORVALIS_SIGN_PASSWORD_FILE)
    list(APPEND options -readpass "${ORVALIS_SIGN_PASSWORD_FILE}")
    list(APPEND signing_inputs "${ORVALIS_SIGN_PASSWORD_FILE}")
  endif()
  list(APPEND options -n "${ORVALIS_PRODUCT_NAME}" -i "https://${ORVALIS_SERVICE_HOST}/")
  if(ORVALIS_SIGN_TIMESTAMP_URL)
    list(APPEND options -ts "${ORVALIS_SIGN_TIMESTAMP_URL}")
    message(STATUS "Windows files: signed, timestamped by ${ORVALIS_SIGN_TIMESTAMP_URL}")
  else()
    message(STATUS "Windows files: signed, without a timestamp (ORVALIS_SIGN_TIMESTAMP_URL is "
                   "empty): the signatures stop being valid when the certificate expires")
  endif()
else()
  set(ORVALIS_SIGNING OFF)
  message(STATUS "Windows files: unsigned (no certificate: set ORVALIS_SIGN_PKCS12 or "
                 "ORVALIS_SIGN_PKCS11_MODULE to sign them)")
endif()
set(ORVALIS_SIGN_COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/authenticode-sign.sh" ${options})
# What the signatures are made with: a new certificate signs everything again.
set(ORVALIS_SIGN_INPUTS ${signing_inputs})
unset(options)
unset(signing_inputs)

# The program, signed as it is linked (and linked again when the
# certificate changes).
function(orvalis_sign_after_link target)
  if(NOT ORVALIS_SIGNING)
    return()
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${ORVALIS_SIGN_COMMAND} "$<TARGET_FILE:${target}>"
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ORVALIS_SIGN_INPUTS})
endfunction()
