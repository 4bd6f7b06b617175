# The Windows installers, made from the cross build, and from one source:
# the names, the version, the icon, the identifiers and the files to install
# are what the build knows, and the registry and window names that the
# program itself uses are read from its sources, so that each is written once.
#
# - the per-user setup program, by Debian's NSIS: packaging/windows/setup.nsi,
#   given all that as !defines in a file of its own;
#     orvalis_add_windows_setup(<target> <version> <compressor> <output variable> [<folder>])
#   adds <target>, which makes <product>-<version>-setup.exe in the current
#   build folder, and sets the variable to its path;
# - the per-machine MSI, by wixl: packaging/windows/orvalis.wxs, given the
#   same as preprocessor values and two generated include files; then, by
#   msitools' msibuild, the shortcut's AppUserModelID (a table that wixl
#   does not write);
#     orvalis_add_windows_msi(<target> <version> <output variable>)
#   adds <target>, which makes <product>-<version>.msi in the current build
#   folder (one MSI per folder), and sets the variable to its path.
#
# Both are signed when the build signs (cmake/WindowsSigning.cmake).

include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/WindowsSigning.cmake")
find_program(ORVALIS_MAKENSIS makensis REQUIRED)
find_program(ORVALIS_WIXL wixl REQUIRED)
find_program(ORVALIS_MSIBUILD msibuild REQUIRED)

# The start-with-Windows keys of the autostart code, the class of the
# running instance's window and the machine install's record, as the C++
# literals hold them.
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
orvalis_wide_literal("${CMAKE_SOURCE_DIR}/src/win32/instance.hpp" kInstanceWindowClass
                     ORVALIS_INSTANCE_WINDOW_CLASS)
orvalis_wide_literal("${CMAKE_SOURCE_DIR}/src/win32/install.hpp" kInstalledByValue
                     ORVALIS_INSTALLED_BY_VALUE)
orvalis_wide_literal("${CMAKE_SOURCE_DIR}/src/win32/install.hpp" kMachineInstaller
                     ORVALIS_MACHINE_INSTALLER)
orvalis_wide_literal("${CMAKE_SOURCE_DIR}/src/win32/install.hpp" kInstallFolderValue
                     ORVALIS_INSTALL_FOLDER_VALUE)
# HKLM\<this>: machine_install_key() in src/win32/install.cpp.
set(ORVALIS_MACHINE_INSTALL_KEY "SOFTWARE\\${ORVALIS_PRODUCT_NAME}" CACHE INTERNAL "")

# What both installers put in the program's folder, taken from the program's
# build folder: the program first, then the engine's loader (the SDK's file,
# shipped as its maker signed it).
set(ORVALIS_INSTALLED_FILES orvalis.exe WebView2Loader.dll)
list(GET ORVALIS_INSTALLED_FILES 0 ORVALIS_INSTALLED_PROGRAM)

# The MSI's identifiers, made from the application identifier (a name-based
# UUID in a namespace of this project's own): the upgrade code, the same for
# every version; the product code, one per version; one component code per
# installed file and one for the registration (shortcut and record), the same
# in every version, as Windows Installer's component rules want them.
set(ORVALIS_MSI_NAMESPACE c80f29e3-4cc5-4d2b-a80c-454681a1a517)
function(orvalis_msi_guid out name)
  string(UUID guid NAMESPACE ${ORVALIS_MSI_NAMESPACE} NAME "${ORVALIS_APP_IDENTIFIER} ${name}"
         TYPE SHA1 UPPER)
  set(${out} "${guid}" PARENT_SCOPE)
endfunction()

# The folder the program is built in.
function(orvalis_program_folder out)
  get_target_property(folder orvalis RUNTIME_OUTPUT_DIRECTORY)
  if(NOT folder)
    get_target_property(folder orvalis BINARY_DIR)
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

function(orvalis_add_windows_setup target version compressor out)
  set(setup "${CMAKE_CURRENT_BINARY_DIR}/${ORVALIS_PRODUCT_NAME}-${version}-setup.exe")
  set(script "${CMAKE_SOURCE_DIR}/packaging/windows/setup.nsi")
  set(config "${CMAKE_CURRENT_BINARY_DIR}/${target}.nsh")
  # A fifth argument: another folder to take the program's files from (the
  # tests' stand-in of another build).
  # Its files are then what the build depends on; the program's own folder
  # is made by the program's target (the loader beside it by a step after
  # its link, which names no output of its own).
  set(other_folder FALSE)
  if(ARGC GREATER 4)
    set(folder "${ARGV4}")
    set(other_folder TRUE)
  else()
    orvalis_program_folder(folder)
  endif()
  set(program_files "")
  set(install_files "")
  set(remove_files "")
  foreach(name IN LISTS ORVALIS_INSTALLED_FILES)
    string(APPEND install_files "  File \"/oname=${name}\" \"${folder}/${name}\"\n")
    if(other_folder)
      list(APPEND program_files "${folder}/${name}")
    endif()
    string(APPEND remove_files "  Delete \"$INSTDIR\\${name}\"\n")
  endforeach()
  # NSIS runs the signing command on the uninstaller and on the setup
  # program as it writes them, with the file's path in place of %1.
  set(sign "")
  if(ORVALIS_SIGNING)
    set(words "")
    foreach(word IN LISTS ORVALIS_SIGN_COMMAND)
      if(word MATCHES "[\"'$`\\]")
        message(FATAL_ERROR "The signing command cannot quote ${word} for NSIS")
      endif()
      string(APPEND words " \"${word}\"")
    endforeach()
    string(STRIP "${words}" words)
    set(sign "!define SIGN '${words}'\n")
  endif()
  # The Run value's name is the product name (the program's autostart).
  file(GENERATE OUTPUT "${config}" CONTENT "\
!define PRODUCT \"${ORVALIS_PRODUCT_NAME}\"
!define PUBLISHER \"${ORVALIS_PRODUCT_NAME}\"
!define VERSION \"${version}\"
!define APP_ID \"${ORVALIS_APP_IDENTIFIER}\"
!define EXECUTABLE \"${ORVALIS_INSTALLED_PROGRAM}\"
!define ICON \"${CMAKE_SOURCE_DIR}/icons/icon.ico\"
!define OUTFILE \"${setup}\"
!define COMPRESSOR \"${compressor}\"
!define RUN_KEY \"${ORVALIS_RUN_KEY}\"
!define STARTUP_APPROVED_KEY \"${ORVALIS_STARTUP_APPROVED_KEY}\"
!define RUN_VALUE \"${ORVALIS_PRODUCT_NAME}\"
!define INSTANCE_WINDOW_CLASS \"${ORVALIS_INSTANCE_WINDOW_CLASS}\"
${sign}
!macro INSTALL_FILES
${install_files}!macroend
!macro REMOVE_FILES
${remove_files}!macroend
")
  add_custom_command(
    OUTPUT "${setup}"
    COMMAND "${ORVALIS_MAKENSIS}" -V2 -INPUTCHARSET UTF8 "-DCONFIG=${config}" "${script}"
    DEPENDS "${script}" "${config}" orvalis ${program_files} "${CMAKE_SOURCE_DIR}/icons/icon.ico"
            ${ORVALIS_SIGN_INPUTS}
    COMMENT "Making the setup program ${ORVALIS_PRODUCT_NAME}-${version}-setup.exe"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${setup}")
  set(${out} "${setup}" PARENT_SCOPE)
endfunction()

function(orvalis_add_windows_msi target version out)
  set(name "${ORVALIS_PRODUCT_NAME}-${version}.msi")
  set(msi "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  set(unsigned "${CMAKE_CURRENT_BINARY_DIR}/${target}.unsigned.msi")
  set(template "${CMAKE_SOURCE_DIR}/packaging/windows/orvalis.wxs")
  set(icon "${CMAKE_SOURCE_DIR}/icons/icon.ico")
  orvalis_program_folder(folder)
  # wixl finds the files relative to the template's folder.
  cmake_path(GET template PARENT_PATH template_folder)
  file(RELATIVE_PATH relative_folder "${template_folder}" "${folder}")
  file(RELATIVE_PATH relative_icon "${template_folder}" "${icon}")

  # The installed files: their components, and the feature's references.
  set(components "")
  set(references "")
  set(index 0)
  foreach(file IN LISTS ORVALIS_INSTALLED_FILES)
    orvalis_msi_guid(guid "file ${file}")
    string(APPEND components "  <Component Id=\"File${index}\" Guid=\"${guid}\" Win64=\"yes\">
    <File Id=\"File${index}\" Name=\"${file}\" Source=\"${relative_folder}/${file}\" KeyPath=\"yes\"/>
  </Component>
")
    string(APPEND references "  <ComponentRef Id=\"File${index}\"/>\n")
    math(EXPR index "${index} + 1")
  endforeach()
  set(includes "${CMAKE_CURRENT_BINARY_DIR}/${target}-wxi")
  file(WRITE "${includes}/msi-files.wxi.new"
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n${components}</Include>\n")
  file(WRITE "${includes}/msi-references.wxi.new"
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Include>\n${references}</Include>\n")
  # The Start menu shortcut (StartMenu in the template) carries the
  # identifier that the program gives its process, as the setup program's
  # does: Windows groups the program's windows and notifications under it.
  file(WRITE "${includes}/MsiShortcutProperty.idt.new" "\
MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\r
s72\ts72\ts255\ts255\r
MsiShortcutProperty\tMsiShortcutProperty\r
AppUserModelId\tStartMenu\tSystem.AppUserModel.ID\t${ORVALIS_APP_IDENTIFIER}\r
")
  foreach(include msi-files.wxi msi-references.wxi MsiShortcutProperty.idt)
    file(COPY_FILE "${includes}/${include}.new" "${includes}/${include}" ONLY_IF_DIFFERENT)
    file(REMOVE "${includes}/${include}.new")
  endforeach()

  orvalis_msi_guid(upgrade_code "upgrade")
  orvalis_msi_guid(product_code "product ${version}")
  orvalis_msi_guid(registration "registration")
  set(sign_commands "")
  if(ORVALIS_SIGNING)
    set(sign_commands COMMAND ${ORVALIS_SIGN_COMMAND} "${unsigned}")
  endif()
  add_custom_command(
    OUTPUT "${msi}"
    COMMAND "${ORVALIS_WIXL}" --arch x64 -I "${includes}" -o "${unsigned}"
            -D "Product=${ORVALIS_PRODUCT_NAME}" -D "Publisher=${ORVALIS_PRODUCT_NAME}"
            -D "Version=${version}" -D "UpgradeCode=${upgrade_code}"
            -D "ProductCode=${product_code}" -D "RegistrationGuid=${registration}"
            -D "Executable=${ORVALIS_INSTALLED_PROGRAM}" -D "Icon=${relative_icon}"
            -D "MachineKey=${ORVALIS_MACHINE_INSTALL_KEY}"
            -D "InstalledByValue=${ORVALIS_INSTALLED_BY_VALUE}"
            -D "MachineInstaller=${ORVALIS_MACHINE_INSTALLER}"
            -D "InstallFolderValue=${ORVALIS_INSTALL_FOLDER_VALUE}"
            "${template}"
    COMMAND "${ORVALIS_MSIBUILD}" "${unsigned}" -i "${includes}/MsiShortcutProperty.idt"
    ${sign_commands}
    COMMAND "${CMAKE_COMMAND}" -E rename "${unsigned}" "${msi}"
    DEPENDS "${template}" "${includes}/msi-files.wxi" "${includes}/msi-references.wxi"
            "${includes}/MsiShortcutProperty.idt" orvalis
            "${icon}" ${ORVALIS_SIGN_INPUTS}
    COMMENT "Making the Windows Installer package ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS "${msi}")
  set(${out} "${msi}" PARENT_SCOPE)
endfunction()
