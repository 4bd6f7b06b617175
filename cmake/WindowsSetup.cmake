# The Windows setup program, made by Debian's NSIS from the cross build:
# packaging/windows/setup.nsi, given what the build knows as !defines in a
# file of its own (the names, the version, the files to install, and the
# registry and window names that the program itself uses, read from its
# sources so that they are written once).
#
#   orvalis_add_windows_setup(<target> <version> <compressor> <output variable>)
#
# adds <target>, which makes <product>-<version>-setup.exe in the current
# build folder, and sets the variable to its path.

include_guard(GLOBAL)
find_program(ORVALIS_MAKENSIS makensis REQUIRED)

# The start-with-Windows keys of the autostart code and the class of the
# running instance's window, as the C++ literals hold them.
function(orvalis_wide_literal file name out)
  file(READ "${file}" text)
  if(NOT text MATCHES "${name}\\[\\] =[ \t\r\n]*L\"([^\"]*)\"")
    message(FATAL_ERROR "${file}: no literal ${name}")
  endif()
  string(REPLACE "\\\\" "\\" value "${CMAKE_MATCH_1}")
  # Cached, for the tests' folder too; read again at every configure.
  set(${out} "${value}" CACHE INTERNAL "")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
endfunction()
orvalis_wide_literal("${CMAKE_SOURCE_DIR}/src/win32/autostart.hpp" kRunKey ORVALIS_RUN_KEY)
orvalis_wide_literal("${CMAKE_SOURCE_DIR}/src/win32/autostart.hpp" kStartupApprovedKey
                     ORVALIS_STARTUP_APPROVED_KEY)
orvalis_wide_literal("${CMAKE_SOURCE_DIR}/src/win32/single_instance.hpp" kInstanceWindowClass
                     ORVALIS_INSTANCE_WINDOW_CLASS)

function(orvalis_add_windows_setup target version compressor out)
  set(setup "${CMAKE_CURRENT_BINARY_DIR}/${ORVALIS_PRODUCT_NAME}-${version}-setup.exe")
  set(script "${CMAKE_SOURCE_DIR}/packaging/windows/setup.nsi")
  set(config "${CMAKE_CURRENT_BINARY_DIR}/${target}.nsh")
  # The Run value's name is the product name (the program's autostart).
  file(GENERATE OUTPUT "${config}" CONTENT "\
!define PRODUCT \"${ORVALIS_PRODUCT_NAME}\"
!define PUBLISHER \"${ORVALIS_PRODUCT_NAME}\"
!define VERSION \"${version}\"
!define APP_ID \"${ORVALIS_APP_IDENTIFIER}\"
!define EXECUTABLE \"$<TARGET_FILE_NAME:orvalis>\"
!define PROGRAM \"$<TARGET_FILE:orvalis>\"
!define LOADER \"$<TARGET_FILE_DIR:orvalis>/WebView2Loader.dll\"
!define ICON \"${CMAKE_SOURCE_DIR}/icons/icon.ico\"
!define OUTFILE \"${setup}\"
!define COMPRESSOR \"${compressor}\"
!define RUN_KEY \"${ORVALIS_RUN_KEY}\"
!define STARTUP_APPROVED_KEY \"${ORVALIS_STARTUP_APPROVED_KEY}\"
!define RUN_VALUE \"${ORVALIS_PRODUCT_NAME}\"
!define INSTANCE_WINDOW_CLASS \"${ORVALIS_INSTANCE_WINDOW_CLASS}\"
")
  add_custom_command(
    OUTPUT "${setup}"
    COMMAND "${ORVALIS_MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DCONFIG=${config}" "${script}"
    DEPENDS "${script}" "${config}" orvalis "${CMAKE_SOURCE_DIR}/icons/icon.ico"
    COMMENT "Making the setup program ${ORVALIS_PRODUCT_NAME}-${version}-setup.exe"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${setup}")
  set(${out} "${setup}" PARENT_SCOPE)
endfunction()
