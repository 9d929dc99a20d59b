; The Windows installer of Dravik Quenvault: installs the program for all
; users under Program Files with a Start-menu entry and an entry in the
; system's list of installed programs; its uninstaller removes exactly what
; the installer put there. The drive configuration quenvault.conf lies
; beside the program, where the program looks for it. Built by CMake
; (target quenvault-setup):
;   makensis -WX -DQV_PROGRAM=<Dravik Quenvault.exe> -DQV_CONFIG=<quenvault.conf> -DQV_VERSION=1.0.0.0
;            -DQV_OUTPUT=<quenvault-setup.exe> quenvault.nsi
; "quenvault-setup.exe /S" installs silently; "uninstall.exe /S" removes silently.
; The program, its configuration (which holds the key) and the uninstaller
; run as administrator or are read by it: they go only into a folder under
; Program Files, whose access (administrators write, users read) the folder
; inherits. Any other folder is refused, on the folder page and for /D=.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!ifndef QV_PROGRAM | QV_CONFIG | QV_VERSION | QV_OUTPUT
  !error "QV_PROGRAM, QV_CONFIG, QV_VERSION and QV_OUTPUT must be defined"
!endif

!define QV_NAME "Dravik Quenvault"
!define QV_PUBLISHER "Parvelin"
!define QV_EXE "Dravik Quenvault.exe"
!define QV_CONF "quenvault.conf"
!define QV_UNINSTALLER "uninstall.exe"
!define QV_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\DravikQuenvault"
!define QV_MENU_FOLDER "$SMPROGRAMS\${QV_NAME}"

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"

Name "${QV_NAME}"
OutFile "${QV_OUTPUT}"
InstallDir "$PROGRAMFILES64\${QV_NAME}"
InstallDirRegKey HKLM "${QV_UNINSTALL_KEY}" "InstallLocation"
BrandingText "${QV_NAME} ${QV_VERSION}"

VIProductVersion "${QV_VERSION}"
VIAddVersionKey /LANG=1033 "ProductName" "${QV_NAME}"
VIAddVersionKey /LANG=1033 "CompanyName" "${QV_PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${QV_NAME} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${QV_VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${QV_VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright © 2026 ${QV_PUBLISHER}. All rights reserved."

!define MUI_ICON "${__FILEDIR__}\quenvault.ico"
!define MUI_UNICON "${__FILEDIR__}\quenvault.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${QV_EXE}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "Japanese"

; Whether $INSTDIR is a folder under Program Files: it starts with that
; folder and a backslash, and holds no ".." (which could lead out of it) and
; no "/" (another separator). Leaves 1 or 0 on the stack.
Function IsUnderProgramFiles
  Push $0
  Push $1
  Push $2
  StrCpy $2 0
  StrLen $0 "$PROGRAMFILES64\"
  StrCpy $1 "$INSTDIR" $0
  ${If} $1 == "$PROGRAMFILES64\"
  ${AndIf} "$INSTDIR" != "$PROGRAMFILES64\"
    StrCpy $2 1
    StrCpy $0 0
    ${Do}
      StrCpy $1 "$INSTDIR" 2 $0
      ${If} $1 == ""
        ${Break}
      ${EndIf}
      ${If} $1 == ".."
        StrCpy $2 0
      ${EndIf}
      StrCpy $1 "$INSTDIR" 1 $0
      ${If} $1 == "/"
        StrCpy $2 0
      ${EndIf}
      IntOp $0 $0 + 1
    ${Loop}
  ${EndIf}
  Exch 2
  Pop $0
  Pop $1
  Exch $2
FunctionEnd

; The folder page lets "Next" be clicked only for a folder under Program Files.
Function .onVerifyInstDir
  Call IsUnderProgramFiles
  Pop $0
  ${If} $0 != 1
    Abort
  ${EndIf}
FunctionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "${QV_NAME} needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
FunctionEnd

Section "${QV_NAME}" SectionProgram
  SectionIn RO
  ; Also for a folder given with /D= (no folder page asked).
  Call IsUnderProgramFiles
  Pop $0
  ${If} $0 != 1
    MessageBox MB_ICONSTOP|MB_OK "${QV_NAME} installs only into a folder under $PROGRAMFILES64 (not $INSTDIR)." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetOutPath "$INSTDIR"
  File "/oname=${QV_EXE}" "${QV_PROGRAM}"
  File "/oname=${QV_CONF}" "${QV_CONFIG}"
  WriteUninstaller "$INSTDIR\${QV_UNINSTALLER}"

  CreateDirectory "${QV_MENU_FOLDER}"
  CreateShortcut "${QV_MENU_FOLDER}\${QV_NAME}.lnk" "$INSTDIR\${QV_EXE}"

  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "DisplayName" "${QV_NAME}"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "DisplayVersion" "${QV_VERSION}"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "Publisher" "${QV_PUBLISHER}"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${QV_EXE}"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${QV_UNINSTALLER}"'
  WriteRegStr HKLM "${QV_UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${QV_UNINSTALLER}" /S'
  WriteRegDWORD HKLM "${QV_UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${QV_UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Only what the installer placed: the folder itself goes only when it is
; empty then, so a folder chosen by the user keeps the rest of its contents.
Section "Uninstall"
  Delete "${QV_MENU_FOLDER}\${QV_NAME}.lnk"
  RMDir "${QV_MENU_FOLDER}"
  Delete "$INSTDIR\${QV_EXE}"
  Delete "$INSTDIR\${QV_CONF}"
  Delete "$INSTDIR\${QV_UNINSTALLER}"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${QV_UNINSTALL_KEY}"
SectionEnd
