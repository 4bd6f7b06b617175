; The Windows setup program: a per-user install, no administrator rights.
;
; It puts the program and the engine's loader under the user's local
; programs folder, a Start menu shortcut that carries the program's
; AppUserModelID, and the uninstall entry under the user's Uninstall key; it
; says in one sentence when the WebView2 Runtime is missing, and installs
; anyway. A running client is asked to end first, never killed. Upgrading
; in place keeps the user's settings, web profile and start-with-Windows
; values; uninstalling removes the program, the shortcut, the entry and the
; start-with-Windows values, and leaves the settings and the profile.
;
; The build makes it: makensis -INPUTCHARSET UTF8 -DCONFIG=<file> setup.nsi,
; where the file !defines what the build knows (see cmake/WindowsSetup.cmake):
; the names, the files to install (INSTALL_FILES, REMOVE_FILES) and, when the
; build signs, the signing command (SIGN).

Unicode true
Target amd64-unicode
!include "${CONFIG}"

; Signed inside out: the uninstaller before it goes into the setup program,
; then the setup program.
!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"' = 0
  !finalize '${SIGN} "%1"' = 0
!endif

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define UNINSTALLER "desinstalar.exe"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; Where the WebView2 Runtime registers itself: its client key under the
; updater's, per machine (64-bit Windows: the 32-bit view) and per user.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define NO_RUNTIME "O ${PRODUCT} precisa do Microsoft Edge WebView2 Runtime, que não foi encontrado neste computador: instale-o (é gratuito) pela página ${RUNTIME_PAGE} da Microsoft."

Name "${PRODUCT}"
OutFile "${OUTFILE}"
SetCompressor /SOLID ${COMPRESSOR}
RequestExecutionLevel user
ManifestDPIAware true
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the installed version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

Var FinishText
Var Log

; --- pages --------------------------------------------------------------------

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "$FinishText"
!define MUI_FINISHPAGE_TEXT_LARGE
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXECUTABLE}"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "O ${PRODUCT} foi removido deste computador.$\r$\n$\r$\nSuas configurações ($APPDATA\${APP_ID}) e seu perfil de navegação, com a sessão aberta no serviço ($LOCALAPPDATA\${APP_ID}), foram mantidos: apague essas pastas se não quiser guardá-los."
!define MUI_FINISHPAGE_TEXT_LARGE
!insertmacro MUI_UNPAGE_FINISH

!insertmacro MUI_LANGUAGE "PortugueseBR"

; --- version block --------------------------------------------------------------

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileDescription" "Instalação do ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_PORTUGUESEBR} "LegalCopyright" "${PUBLISHER}"

; --- the running client ---------------------------------------------------------

; Asks a running client to end through its instance window (it ends as its
; menu's quit ends it, its files written) and waits for its process to go:
; the instance's mutex goes with it. One that does not end is left running:
; the user is asked to close it, and a quiet run gives up.
!macro CLOSE_CLIENT un
Function ${un}CloseClient
  again:
  System::Call 'user32::FindWindowExW(p -3, p 0, w "${INSTANCE_WINDOW_CLASS}", w "${APP_ID}") p .r0'
  ${If} $0 P<> 0
    DetailPrint "Pedindo ao ${PRODUCT} aberto que feche…"
    System::Call 'user32::SendMessageTimeoutW(p r0, i ${WM_CLOSE}, p 0, p 0, i 2, i 5000, *p .r1)'
  ${EndIf}
  StrCpy $2 0
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\${APP_ID}") p .r1'
    ${If} $1 P= 0
      Return
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r1)'
    ${If} $2 >= 120
      ${Break}
    ${EndIf}
    Sleep 250
    IntOp $2 $2 + 1
  ${Loop}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O ${PRODUCT} ainda está aberto. Feche-o pelo item Sair do menu ou do ícone perto do relógio e clique em Repetir." /SD IDCANCEL IDRETRY again
  Abort "O ${PRODUCT} continua aberto: nada foi alterado."
FunctionEnd
!macroend
!insertmacro CLOSE_CLIENT ""
!insertmacro CLOSE_CLIENT "un."

; --- install --------------------------------------------------------------------

; A line of the install's details, also written to setup.log beside the
; program (a quiet install shows no details).
!macro Say text
  DetailPrint "${text}"
  FileWriteUTF16LE $Log "${text}$\r$\n"
!macroend

; The shortcut's AppUserModelID, through its property store.
Function SetShortcutAppId
  ; CLSID_ShellLink, IID_IShellLinkW
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .r1) i .r0'
  ${If} $0 <> 0
    Return
  ${EndIf}
  ; IPersistFile::Load, then IPropertyStore::SetValue and Commit, then Save.
  System::Call '$1->0(g "{0000010B-0000-0000-C000-000000000046}", *p .r2) i .r0'
  ${If} $0 = 0
    System::Call '$2->5(w "${SHORTCUT}", i 2) i .r0'
    System::Call '$1->0(g "{886D8EEB-8CF2-4446-8D02-CDBA1DBDCF99}", *p .r3) i .r0'
    ${If} $0 = 0
      ; PKEY_AppUserModel_ID, and a PROPVARIANT of type VT_LPWSTR.
      System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .r4'
      System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, w "${APP_ID}", p 0) p .r5'
      System::Call '$3->6(p r4, p r5) i .r0'
      System::Call '$3->7() i .r0'
      System::Call '$2->6(p 0, i 1) i .r0'
      System::Free $4
      System::Free $5
      System::Call '$3->2()'
    ${EndIf}
    System::Call '$2->2()'
  ${EndIf}
  System::Call '$1->2()'
FunctionEnd

; "1" when the WebView2 Runtime is registered, per machine or per user.
Function RuntimeRegistered
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKLM "SOFTWARE\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    Push 0
  ${Else}
    Push 1
  ${EndIf}
FunctionEnd

Section
  SetShellVarContext current
  Call CloseClient
  SetOutPath "$INSTDIR"
  FileOpen $Log "$INSTDIR\setup.log" w
  FileWriteUTF16LE /BOM $Log ""
  !insertmacro Say "${PRODUCT} ${VERSION}: $INSTDIR"

  !insertmacro INSTALL_FILES
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\${EXECUTABLE}" "" "$INSTDIR\${EXECUTABLE}" 0
  Call SetShortcutAppId

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXECUTABLE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Start with Windows, if the user turned it on, follows the program to
  ; where it is now installed (the program writes the same command).
  ReadRegStr $0 HKCU "${RUN_KEY}" "${RUN_VALUE}"
  ${If} $0 != ""
    WriteRegStr HKCU "${RUN_KEY}" "${RUN_VALUE}" '"$INSTDIR\${EXECUTABLE}" --minimized'
  ${EndIf}

  StrCpy $FinishText "O ${PRODUCT} foi instalado. Ele está no menu Iniciar."
  Call RuntimeRegistered
  Pop $0
  ${If} $0 == 0
    !insertmacro Say "${NO_RUNTIME}"
    StrCpy $FinishText "$FinishText$\r$\n$\r$\n${NO_RUNTIME}"
  ${EndIf}

  ; "/iniciar=<arguments>": the program updating itself at its start has
  ; ended to let this run, and is started again as it was launched.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/iniciar=" $1
  ${IfNot} ${Errors}
    !insertmacro Say "Iniciando: ${EXECUTABLE} $1"
    Exec '"$INSTDIR\${EXECUTABLE}" $1'
  ${EndIf}
  FileClose $Log
SectionEnd

; --- uninstall ------------------------------------------------------------------

Section Uninstall
  SetShellVarContext current
  Call un.CloseClient
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegValue HKCU "${RUN_KEY}" "${RUN_VALUE}"
  DeleteRegValue HKCU "${STARTUP_APPROVED_KEY}" "${RUN_VALUE}"
  ; The folder last, and only if nothing but what the setup put there was
  ; in it.
  !insertmacro REMOVE_FILES
  Delete "$INSTDIR\setup.log"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd
