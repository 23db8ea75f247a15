; Orvela's Windows installer: a per-user install of orvela.exe with a Start-menu shortcut and an
; uninstaller, listed in the user's installed programs; it makes sure the WebView2 Runtime is
; there first. Built by packaging/windows/CMakeLists.txt, which passes:
;   ORVELA_IDENTITY    the identity header made from config/orvela.json (identity.nsh.in)
;   ORVELA_PROGRAM     the orvela.exe to install
;   ORVELA_DOWNLOADER  download.exe (HTTPS through WinINet), run from the plug-ins folder
;   ORVELA_INSTANCE    instance.exe, the look for a running Orvela by the guard's own names
;   ORVELA_OUTFILE     the installer to write
;   ORVELA_TEST_BUILD  (test builds only) the bootstrapper's URL comes from the environment
;                      variable ORVELA_TEST_BOOTSTRAPPER_URL instead of Microsoft's link
;
; Exit status (also in silent mode, /S): 0 installed; 1 cancelled by the user; 2 aborted;
; 3 the WebView2 bootstrapper could not be downloaded; 4 the bootstrapper ran but no runtime is
; installed afterwards; 5 Orvela is open and did not close (nothing changed); 6 a newer version
; is installed (nothing changed); 7 a file could not be written (what was there is restored).
; The uninstaller: 0 removed; 1 cancelled; 5 Orvela is open; 7 a file could not be removed (the
; uninstall entry stays, so that it can run again).

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "${ORVELA_IDENTITY}"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${ORVELA_ID}"
!define SHORTCUT "$SMPROGRAMS\${ORVELA_NAME}.lnk"
; Beside the program: what ORVELA_URL accepts, and where the profile lives.
!define ORVELA_README "LEIA-ME.txt"

; The evergreen WebView2 Runtime's client key (Stable channel) and Microsoft's link to its
; bootstrapper.
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_BOOTSTRAPPER_URL "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define WEBVIEW2_SITE "https://developer.microsoft.com/microsoft-edge/webview2/"
; Whom the bootstrapper's Authenticode signature must name (its signer's common name).
!define WEBVIEW2_SIGNER "Microsoft Corporation"

!define EXIT_CANCELLED 1
!define EXIT_DOWNLOAD_FAILED 3
!define EXIT_RUNTIME_MISSING 4
!define EXIT_IN_USE 5
!define EXIT_NEWER_INSTALLED 6
!define EXIT_WRITE_FAILED 7

; How far the install went: 0 nothing swapped, 1 the program swapped in, 2 the uninstaller too,
; 3 the entry and the shortcut being written.
Var Swapped
; The installed version as the uninstall entry says ("" when none), read at start.
Var InstalledVersion

Name "${ORVELA_NAME}"
OutFile "${ORVELA_OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${ORVELA_NAME}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${ORVELA_NAME} ${ORVELA_VERSION}"
ShowInstDetails show
ShowUninstDetails show
; A file that cannot be written ends the install; it is never skipped.
AllowSkipFiles off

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

; $R0 := the installed runtime's version when it is at least the oldest the program runs on
; (ORVELA_MINIMUM_RUNTIME: the first with custom schemes), or "" when there is none; $R3 := the
; newest one found that is too old, or "". Microsoft's documented check: the value pv of the
; client key, per machine (in the 32-bit view, WOW6432Node, where the runtime registers on
; 64-bit Windows, and in the 64-bit view) and per user; missing, empty or 0.0.0.0 means none.
!macro ReadRuntimeVersion ROOT KEY
  ClearErrors
  ReadRegStr $R4 ${ROOT} "${KEY}" "pv"
  ${If} $R4 != ""
  ${AndIf} $R4 != "0.0.0.0"
    ${VersionCompare} "$R4" "${ORVELA_MINIMUM_RUNTIME}" $R5
    ${If} $R5 == 2
      StrCpy $R3 $R4
    ${ElseIf} $R0 == ""
      StrCpy $R0 $R4
    ${EndIf}
  ${EndIf}
!macroend

Function FindRuntime
  StrCpy $R0 ""
  StrCpy $R3 ""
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

; Versions compare as versions (0.10.0 is newer than 0.9.0), the installed one as the uninstall
; entry says. An older installer never replaces a newer version silently: a profile the newer one
; wrote would be read by the older one. The same version installs again (a repair).
Function .onInit
  ReadRegStr $InstalledVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ClearErrors
  ${If} $InstalledVersion != ""
    ${VersionCompare} "$InstalledVersion" "${ORVELA_VERSION}" $0
    ${If} $0 == 1
      MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Uma versão mais nova \
($InstalledVersion) já está instalada. Instalar a versão ${ORVELA_VERSION}, mais antiga, no lugar \
dela?" /SD IDNO IDYES older
      SetErrorLevel ${EXIT_NEWER_INSTALLED}
      Quit
      older:
    ${EndIf}
  ${EndIf}
FunctionEnd

; A running Orvela is asked to close before anything is written: its files cannot be replaced
; or removed while it runs. Found by the guard's own names (instance.exe); silent: asked to
; close and given a bounded time, never forced; interactive: the user decides.
!macro CloseRunning
  InitPluginsDir
  File "/oname=$PLUGINSDIR\instance.exe" "${ORVELA_INSTANCE}"
  StrCpy $0 "não executado"
  ClearErrors
  ${If} ${Silent}
    ExecWait '"$PLUGINSDIR\instance.exe" close /S' $0
  ${Else}
    ExecWait '"$PLUGINSDIR\instance.exe" close $HWNDPARENT' $0
  ${EndIf}
  ClearErrors
  ${If} $0 == 1
    DetailPrint "Cancelado: a ${ORVELA_NAME} está aberta."
    SetErrorLevel ${EXIT_CANCELLED}
    Abort
  ${ElseIf} $0 != 0
    DetailPrint "A ${ORVELA_NAME} está aberta (código $0)."
    MessageBox MB_OK|MB_ICONSTOP "A ${ORVELA_NAME} está aberta e não foi fechada. Nada foi \
alterado. Feche-a e execute de novo." /SD IDOK
    SetErrorLevel ${EXIT_IN_USE}
    Abort
  ${EndIf}
!macroend

Section "-Closed"
  !insertmacro CloseRunning
SectionEnd

; First, so that a failed provision leaves nothing installed: no program that cannot start, no
; entry in the installed programs.
Section "-WebView2 Runtime"
  Call FindRuntime
  ${If} $R0 != ""
    DetailPrint "Microsoft Edge WebView2 Runtime $R0 encontrado."
    Return
  ${EndIf}
  ${If} $R3 != ""
    ; The bootstrapper brings an installed runtime up to date too.
    DetailPrint "Microsoft Edge WebView2 Runtime $R3 encontrado: o ${ORVELA_NAME} precisa da versão ${ORVELA_MINIMUM_RUNTIME} ou mais nova."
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
  ; download.exe also checks the file's signature: it keeps nothing that is not Microsoft's.
  ExecWait '"$PLUGINSDIR\download.exe" "$R1" "$R2" "${WEBVIEW2_SIGNER}"' $0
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

; The installer's files beside the old ones, then swapped in: the old ones stay as <name>.old
; until the whole install has gone through, so that any failure puts them back.
!macro Stage SOURCE NAME
  Delete "$INSTDIR\${NAME}.new"
  File "/oname=$INSTDIR\${NAME}.new" "${SOURCE}"
!macroend

; NAME.new replaces NAME, the old one kept as NAME.old; when that fails, everything stays as it
; was and the error flag is set. (Testing the flag clears it: it is set again for the caller.)
!macro SwapIn NAME
  Delete "$INSTDIR\${NAME}.old"
  ${If} ${FileExists} "$INSTDIR\${NAME}"
    Rename "$INSTDIR\${NAME}" "$INSTDIR\${NAME}.old"
  ${EndIf}
  ${If} ${Errors}
    SetErrors
  ${Else}
    Rename "$INSTDIR\${NAME}.new" "$INSTDIR\${NAME}"
    ${If} ${Errors}
      ${If} ${FileExists} "$INSTDIR\${NAME}.old"
        Rename "$INSTDIR\${NAME}.old" "$INSTDIR\${NAME}"
      ${EndIf}
      SetErrors
    ${EndIf}
  ${EndIf}
!macroend

; Undoes a SwapIn: the old file back, or none when there was none.
!macro SwapBack NAME
  Delete "$INSTDIR\${NAME}"
  ${If} ${FileExists} "$INSTDIR\${NAME}.old"
    Rename "$INSTDIR\${NAME}.old" "$INSTDIR\${NAME}"
  ${EndIf}
!macroend


Function RestoreAndFail
  ${If} $Swapped >= 3
    !insertmacro SwapBack "${ORVELA_README}"
  ${EndIf}
  ${If} $Swapped >= 2
    !insertmacro SwapBack "uninstall.exe"
  ${EndIf}
  ${If} $Swapped >= 1
    !insertmacro SwapBack "${ORVELA_EXE}"
  ${EndIf}
  Delete "$INSTDIR\${ORVELA_EXE}.new"
  Delete "$INSTDIR\uninstall.exe.new"
  Delete "$INSTDIR\${ORVELA_README}.new"
  RMDir "$INSTDIR"  ; only when empty: a first install leaves no folder
  ${If} $Swapped >= 4
  ${AndIf} $InstalledVersion == ""
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    Delete "${SHORTCUT}"
  ${EndIf}
  DetailPrint "Arquivo: $R8"
  MessageBox MB_OK|MB_ICONSTOP "Não foi possível gravar $R8. Nada foi alterado: o que estava \
instalado continua como estava. Feche os programas que possam estar usando esse arquivo e execute \
este instalador de novo." /SD IDOK
  SetErrorLevel ${EXIT_WRITE_FAILED}
  Abort
FunctionEnd

Section "-${ORVELA_NAME}"
  SetShellVarContext current
  StrCpy $Swapped 0
  ClearErrors
  CreateDirectory "$INSTDIR"
  SetOutPath "$INSTDIR"
  StrCpy $R8 "$INSTDIR\${ORVELA_EXE}"
  !insertmacro Stage "${ORVELA_PROGRAM}" "${ORVELA_EXE}"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\${ORVELA_EXE}.new"
    Call RestoreAndFail
  ${EndIf}
  StrCpy $R8 "$INSTDIR\uninstall.exe"
  Delete "$INSTDIR\uninstall.exe.new"
  WriteUninstaller "$INSTDIR\uninstall.exe.new"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\uninstall.exe.new"
    Call RestoreAndFail
  ${EndIf}
  StrCpy $R8 "$INSTDIR\${ORVELA_README}"
  !insertmacro Stage "${ORVELA_README_SOURCE}" "${ORVELA_README}"
  ${If} ${Errors}
  ${OrIfNot} ${FileExists} "$INSTDIR\${ORVELA_README}.new"
    Call RestoreAndFail
  ${EndIf}

  StrCpy $R8 "$INSTDIR\${ORVELA_EXE}"
  !insertmacro SwapIn "${ORVELA_EXE}"
  ${If} ${Errors}
    Call RestoreAndFail
  ${EndIf}
  StrCpy $Swapped 1
  StrCpy $R8 "$INSTDIR\uninstall.exe"
  !insertmacro SwapIn "uninstall.exe"
  ${If} ${Errors}
    Call RestoreAndFail
  ${EndIf}
  StrCpy $Swapped 2
  StrCpy $R8 "$INSTDIR\${ORVELA_README}"
  !insertmacro SwapIn "${ORVELA_README}"
  ${If} ${Errors}
    Call RestoreAndFail
  ${EndIf}
  StrCpy $Swapped 3

  ; The entry and the shortcut last, the version last of all: they say what is installed.
  StrCpy $R8 "${UNINSTALL_KEY}"
  StrCpy $Swapped 4
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${ORVELA_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${ORVELA_PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${ORVELA_EXE},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${If} ${Errors}
    Call RestoreAndFail
  ${EndIf}
  StrCpy $R8 "${SHORTCUT}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${ORVELA_EXE}" "" "$INSTDIR\${ORVELA_EXE}" 0 \
    SW_SHOWNORMAL "" "${ORVELA_DESCRIPTION}"
  ${If} ${Errors}
    Call RestoreAndFail
  ${EndIf}
  StrCpy $R8 "${UNINSTALL_KEY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${ORVELA_VERSION}"
  ${If} ${Errors}
    Call RestoreAndFail
  ${EndIf}

  ; Installed. What is left of the old version goes; a file that cannot go yet is deleted by
  ; the next install or the uninstaller.
  Delete "$INSTDIR\${ORVELA_EXE}.old"
  Delete "$INSTDIR\uninstall.exe.old"
  Delete "$INSTDIR\${ORVELA_README}.old"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes what the installer put in place, the program first: when it cannot be removed, the
; shortcut and the uninstall entry stay, so that the uninstaller can run again. The web view's
; profile (%LOCALAPPDATA%\<identifier>) is the user's data and stays.
Section "Uninstall"
  SetShellVarContext current
  !insertmacro CloseRunning
  ClearErrors
  Delete "$INSTDIR\${ORVELA_EXE}"
  ${If} ${Errors}
  ${OrIf} ${FileExists} "$INSTDIR\${ORVELA_EXE}"
    DetailPrint "Arquivo: $INSTDIR\${ORVELA_EXE}"
    MessageBox MB_OK|MB_ICONSTOP "Não foi possível remover $INSTDIR\${ORVELA_EXE}. A ${ORVELA_NAME} \
continua instalada. Feche os programas que possam estar usando esse arquivo e desinstale de novo." \
      /SD IDOK
    SetErrorLevel ${EXIT_WRITE_FAILED}
    Abort
  ${EndIf}
  ; What an interrupted install may have left.
  Delete "$INSTDIR\${ORVELA_EXE}.new"
  Delete "$INSTDIR\${ORVELA_EXE}.old"
  Delete "$INSTDIR\uninstall.exe.new"
  Delete "$INSTDIR\uninstall.exe.old"
  Delete "$INSTDIR\${ORVELA_README}"
  Delete "$INSTDIR\${ORVELA_README}.new"
  Delete "$INSTDIR\${ORVELA_README}.old"
  Delete "${SHORTCUT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
