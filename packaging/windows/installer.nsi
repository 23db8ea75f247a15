; Orvela's Windows installer: a per-user install of orvela.exe with a Start-menu shortcut and an
; uninstaller, listed in the user's installed programs; it makes sure the WebView2 Runtime is
; there first. Built by packaging/windows/CMakeLists.txt, which passes:
;   ORVELA_IDENTITY    the identity header made from config/orvela.json (identity.nsh.in)
;   ORVELA_PROGRAM     the orvela.exe to install
;   ORVELA_DOWNLOADER  download.exe (HTTPS through WinINet), run from the plug-ins folder
;   ORVELA_OUTFILE     the installer to write
;   ORVELA_TEST_BUILD  (test builds only) the bootstrapper's URL comes from the environment
;                      variable ORVELA_TEST_BOOTSTRAPPER_URL instead of Microsoft's link
;
; Exit status (also in silent mode, /S): 0 installed; 1 cancelled by the user; 2 aborted;
; 3 the WebView2 bootstrapper could not be downloaded; 4 the bootstrapper ran but no runtime is
; installed afterwards.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "${ORVELA_IDENTITY}"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${ORVELA_ID}"
!define SHORTCUT "$SMPROGRAMS\${ORVELA_NAME}.lnk"

; The evergreen WebView2 Runtime's client key (Stable channel) and Microsoft's link to its
; bootstrapper.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define WEBVIEW2_SITE "https://developer.microsoft.com/microsoft-edge/webview2/"

!define EXIT_DOWNLOAD_FAILED 3
!define EXIT_RUNTIME_MISSING 4

Name "${ORVELA_NAME}"
OutFile "${ORVELA_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${ORVELA_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${ORVELA_NAME} ${ORVELA_VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${ORVELA_VERSION_QUAD}"
VIFileVersion "${ORVELA_VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "${ORVELA_NAME}"
VIAddVersionKey /LANG=0 "ProductVersion" "${ORVELA_VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${ORVELA_PUBLISHER}"
VIAddVersionKey /LANG=0 "FileDescription" "${ORVELA_NAME} - instalador"
VIAddVersionKey /LANG=0 "FileVersion" "${ORVELA_VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${ORVELA_PUBLISHER}"

!define MUI_ICON "${ORVELA_ICON}"
!define MUI_UNICON "${ORVELA_ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${ORVELA_EXE}"
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o ${ORVELA_NAME}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "PortugueseBR"

; $R0 := the installed runtime's version, or "" when there is none. Microsoft's documented check:
; the value pv of the client key, per machine (in the 32-bit view, WOW6432Node, where the runtime
; registers on 64-bit Windows, and in the 64-bit view) and per user; missing, empty or 0.0.0.0
; means none.
!macro ReadRuntimeVersion ROOT KEY
  ${If} $R0 == ""
    ClearErrors
    ReadRegStr $R0 ${ROOT} "${KEY}" "pv"
    ${If} $R0 == "0.0.0.0"
      StrCpy $R0 ""
    ${EndIf}
  ${EndIf}
!macroend

Function FindRuntime
  StrCpy $R0 ""
  SetRegView 32
  !insertmacro ReadRuntimeVersion HKLM "SOFTWARE\${WEBVIEW2_CLIENT}"
  SetRegView 64
  !insertmacro ReadRuntimeVersion HKLM "SOFTWARE\${WEBVIEW2_CLIENT}"
  !insertmacro ReadRuntimeVersion HKCU "Software\${WEBVIEW2_CLIENT}"
  ClearErrors
FunctionEnd

; Reports a failed provision (a message box unless silent) and ends the installer with CODE.
!macro ProvisionFailed CODE TEXT
  DetailPrint "${TEXT}"
  MessageBox MB_OK|MB_ICONSTOP "${TEXT}" /SD IDOK
  SetErrorLevel ${CODE}
  Abort
!macroend

; First, so that a failed provision leaves nothing installed: no program that cannot start, no
; entry in the installed programs.
Section "-WebView2 Runtime"
  Call FindRuntime
  ${If} $R0 != ""
    DetailPrint "Microsoft Edge WebView2 Runtime $R0 encontrado."
    Return
  ${EndIf}

  !ifdef ORVELA_TEST_BUILD
    ReadEnvStr $R1 ORVELA_TEST_BOOTSTRAPPER_URL
  !else
    StrCpy $R1 "${WEBVIEW2_BOOTSTRAPPER_URL}"
  !endif
  InitPluginsDir
  StrCpy $R2 "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"
  DetailPrint "Baixando o Microsoft Edge WebView2 Runtime..."
  File "/oname=$PLUGINSDIR\download.exe" "${ORVELA_DOWNLOADER}"
  StrCpy $0 "não executado"
  ClearErrors
  ExecWait '"$PLUGINSDIR\download.exe" "$R1" "$R2"' $0
  ${If} ${Errors}
  ${OrIf} $0 != 0
  ${OrIfNot} ${FileExists} "$R2"
    DetailPrint "Download: código $0."
    !insertmacro ProvisionFailed ${EXIT_DOWNLOAD_FAILED} \
      "Não foi possível baixar o Microsoft Edge WebView2 Runtime, de que o ${ORVELA_NAME} precisa \
para funcionar. Verifique a conexão com a internet e execute este instalador de novo. Se o \
problema continuar, instale o WebView2 Runtime pelo site da Microsoft (${WEBVIEW2_SITE}) e \
depois execute este instalador de novo."
  ${EndIf}

  DetailPrint "Instalando o Microsoft Edge WebView2 Runtime..."
  StrCpy $0 "não executado"
  ClearErrors
  ExecWait '"$R2" ${ORVELA_BOOTSTRAPPER_ARGS}' $0
  Delete "$R2"
  ; The bootstrapper's exit status is only logged: the registry says whether a runtime is there.
  DetailPrint "Instalador do WebView2 Runtime: código $0."
  Call FindRuntime
  ${If} $R0 == ""
    !insertmacro ProvisionFailed ${EXIT_RUNTIME_MISSING} \
      "O Microsoft Edge WebView2 Runtime, de que o ${ORVELA_NAME} precisa para funcionar, não foi \
instalado. Instale o WebView2 Runtime pelo site da Microsoft (${WEBVIEW2_SITE}) e depois execute \
este instalador de novo."
  ${EndIf}
  DetailPrint "Microsoft Edge WebView2 Runtime $R0 instalado."
SectionEnd

Section "-${ORVELA_NAME}"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=${ORVELA_EXE}" "${ORVELA_PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${ORVELA_EXE}" "" "$INSTDIR\${ORVELA_EXE}" 0 \
    SW_SHOWNORMAL "" "${ORVELA_DESCRIPTION}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${ORVELA_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${ORVELA_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${ORVELA_PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${ORVELA_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes what the installer put in place. The web view's profile (%LOCALAPPDATA%\<identifier>)
; is the user's data and stays.
Section "Uninstall"
  SetShellVarContext current
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\${ORVELA_EXE}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
