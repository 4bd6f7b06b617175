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
#                                module's PIN (optional): the build is never
#                                given the password itself, which so stays out
#                                of its cache and of every command it shows
#   ORVALIS_SIGN_TIMESTAMP_URL   an RFC 3161 timestamp server (optional)
#
# Inner files are signed before the files that carry them: the program as it
# is linked, the uninstaller and then the setup program as NSIS makes them,
# the MSI last. WebView2Loader.dll is shipped as its maker signed it.
#
# ORVALIS_SIGNING is ON when the build signs; ORVALIS_SIGN_COMMAND is then
# the command, a list, to which the path of the file to sign is appended, and
# ORVALIS_SIGN_INPUTS the files it signs with. orvalis_sign_after_link(<target>)
# signs a program as it is linked.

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

# The options of osslsigncode, one a line, in a file that the signing
# script reads: a PKCS#11 URI holds semicolons, which a CMake list would
# split.
set(options "")
set(signing_inputs "")
if(ORVALIS_SIGN_PKCS12 AND ORVALIS_SIGN_PKCS11_MODULE)
  message(FATAL_ERROR "ORVALIS_SIGN_PKCS12 and ORVALIS_SIGN_PKCS11_MODULE: give one of them")
elseif(ORVALIS_SIGN_PKCS12)
  orvalis_signing_file(ORVALIS_SIGN_PKCS12)
  string(APPEND options "-pkcs12\n${ORVALIS_SIGN_PKCS12}\n")
  list(APPEND signing_inputs "${ORVALIS_SIGN_PKCS12}")
elseif(ORVALIS_SIGN_PKCS11_MODULE)
  if(NOT ORVALIS_SIGN_PKCS11_KEY OR NOT ORVALIS_SIGN_CERTS)
    message(FATAL_ERROR "ORVALIS_SIGN_PKCS11_MODULE needs ORVALIS_SIGN_PKCS11_KEY and ORVALIS_SIGN_CERTS")
  endif()
  orvalis_signing_file(ORVALIS_SIGN_PKCS11_MODULE)
  orvalis_signing_file(ORVALIS_SIGN_CERTS)
  if(ORVALIS_SIGN_PKCS11_ENGINE)
    string(APPEND options "-pkcs11engine\n${ORVALIS_SIGN_PKCS11_ENGINE}\n")
  endif()
  string(APPEND options "-pkcs11module\n${ORVALIS_SIGN_PKCS11_MODULE}\n"
                        "-key\n${ORVALIS_SIGN_PKCS11_KEY}\n-certs\n${ORVALIS_SIGN_CERTS}\n")
  list(APPEND signing_inputs "${ORVALIS_SIGN_CERTS}")
endif()

if(options)
  set(ORVALIS_SIGNING ON)
  find_program(ORVALIS_OSSLSIGNCODE osslsigncode REQUIRED)
  if(ORVALIS_SIGN_PASSWORD_FILE)
    orvalis_signing_file(ORVALIS_SIGN_PASSWORD_FILE)
    string(APPEND options "-readpass\n${ORVALIS_SIGN_PASSWORD_FILE}\n")
    list(APPEND signing_inputs "${ORVALIS_SIGN_PASSWORD_FILE}")
  endif()
  string(APPEND options "-n\n${ORVALIS_PRODUCT_NAME}\n-i\nhttps://${ORVALIS_SERVICE_HOST}/\n")
  if(ORVALIS_SIGN_TIMESTAMP_URL)
    string(APPEND options "-ts\n${ORVALIS_SIGN_TIMESTAMP_URL}\n")
    message(STATUS "Windows files: signed, timestamped by ${ORVALIS_SIGN_TIMESTAMP_URL}")
  else()
    message(STATUS "Windows files: signed, without a timestamp (ORVALIS_SIGN_TIMESTAMP_URL is "
                   "empty): the signatures stop being valid when the certificate expires")
  endif()
  # Rewritten only when it changes: a change signs everything again.
  set(options_file "${CMAKE_BINARY_DIR}/authenticode-options.txt")
  file(WRITE "${options_file}.new" "${options}")
  file(COPY_FILE "${options_file}.new" "${options_file}" ONLY_IF_DIFFERENT)
  file(REMOVE "${options_file}.new")
  list(APPEND signing_inputs "${options_file}")
  set(ORVALIS_SIGN_COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/authenticode-sign.sh" "${options_file}")
else()
  set(ORVALIS_SIGNING OFF)
  set(ORVALIS_SIGN_COMMAND "")
  message(STATUS "Windows files: unsigned (no certificate: set ORVALIS_SIGN_PKCS12 or "
                 "ORVALIS_SIGN_PKCS11_MODULE to sign them)")
endif()
# What the signatures are made with: a change signs everything again.
set(ORVALIS_SIGN_INPUTS ${signing_inputs})
unset(options)
unset(options_file)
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
