; The installer for a shop's Windows PC, made by scripts/package-windows.sh with Debian's
; makensis from the folder that the zip holds:
;
;   makensis -DVERSION=1.0.0 -DSTAGE=<the zip's radioprog folder> -DFILES=<folder of
;            install_files.nsh and uninstall_files.nsh> -DOUTFILE=<radioprog-setup-....exe>
;            packaging/radioprog.nsi
;
; It asks first whether to install for every user of the PC (into %ProgramFiles%\radioprog,
; with administrator rights) or for this user alone (into the user's own programs folder,
; %LOCALAPPDATA%\Programs\radioprog), shows the licence, and installs the programs and their
; documents, a Start-menu folder, the folder on PATH, and an uninstaller listed among the
; installed programs. Silent: radioprog-setup-....exe /S [/AllUsers | /CurrentUser]
; [/D=C:\folder] (/D= last, unquoted, as Windows installers take it).
;
; The user's settings, shop log and backups live in %LOCALAPPDATA%\radioprog, never in the
; program folder: an upgrade replaces the program files only, and the uninstaller removes the
; files it installed, by name, and never that folder.
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION | STAGE | FILES | OUTFILE
  !error "VERSION, STAGE, FILES and OUTFILE must be defined (scripts/package-windows.sh does)"
!endif

!define PRODUCT "Radio programming tools"
!define PUBLISHER "The radioprog authors"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\radioprog"
!define MENU_FOLDER "radioprog"
!define WEB_LINK "Radio programming.lnk"
!define PROMPT_LINK "Radio programming command prompt.lnk"
; Where PATH is kept: the machine's for an install for every user, the user's own otherwise.
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define USER_ENVIRONMENT "Environment"
!define HKEY_CURRENT_USER 0x80000001
!define HKEY_LOCAL_MACHINE 0x80000002

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "${PRODUCT}"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "${PRODUCT} ${VERSION} setup"
VIAddVersionKey CompanyName "${PUBLISHER}"
VIAddVersionKey LegalCopyright "Copyright 2026-2027 ${PUBLISHER}; MIT licence"

; Per-machine or per-user, chosen on the first page (or by /AllUsers and /CurrentUser); an
; upgrade finds the earlier install's mode and folder in its uninstall key.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "radioprog"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh

!define MUI_ABORTWARNING
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
LangString PathTooLong ${LANG_ENGLISH} "PATH is too long for the installer to change it safely. The programs are installed; add $INSTDIR to PATH by hand to run them from any command prompt (the Start menu's command prompt finds them without)."

Var PathValue
Var PathState

; PathValue gets PATH as this install's users have it, unexpanded; PathState "absent" (no
; value: an empty PATH of their own), "ok", or "unsafe": a value that is not text or longer
; than the installer can hold with the folder added. An unsafe PATH is never written: a
; shortened PATH written back would lose the programs at its end.
!macro READ_PATH UN
Function ${UN}ReadPath
  StrCpy $PathValue ""
  ${If} $MultiUser.InstallMode == AllUsers
    StrCpy $1 ${HKEY_LOCAL_MACHINE}
    StrCpy $2 "${MACHINE_ENVIRONMENT}"
  ${Else}
    StrCpy $1 ${HKEY_CURRENT_USER}
    StrCpy $2 "${USER_ENVIRONMENT}"
  ${EndIf}
  ; Its type and size in bytes first: ReadRegStr gives "" both for a value that is not there
  ; and for one too long for it. 0x1000ffff: RRF_RT_ANY | RRF_NOEXPAND.
  System::Call 'advapi32::RegGetValueW(p r1, w r2, w "Path", i 0x1000ffff, *i .r3, p 0, *i .r4) i .r5'
  ${If} $5 == 2  ; ERROR_FILE_NOT_FOUND
    StrCpy $PathState "absent"
    Return
  ${EndIf}
  StrCpy $PathState "unsafe"
  ${If} $5 != 0
    Return
  ${EndIf}
  ${If} $3 <> 1  ; REG_SZ
  ${AndIf} $3 <> 2  ; REG_EXPAND_SZ
    Return
  ${EndIf}
  StrLen $6 "$INSTDIR"
  IntOp $4 $4 / 2  ; UTF-16 characters, with the final NUL
  IntOp $4 $4 + $6
  IntOp $4 $4 + 2  ; the separator, and room to spare
  ${If} $4 >= ${NSIS_MAX_STRLEN}
    Return
  ${EndIf}
  ${If} $MultiUser.InstallMode == AllUsers
    ReadRegStr $PathValue HKLM "${MACHINE_ENVIRONMENT}" "Path"
  ${Else}
    ReadRegStr $PathValue HKCU "${USER_ENVIRONMENT}" "Path"
  ${EndIf}
  StrCpy $PathState "ok"
FunctionEnd

Function ${UN}WritePath
  ${If} $MultiUser.InstallMode == AllUsers
    ${If} $PathValue == ""
      DeleteRegValue HKLM "${MACHINE_ENVIRONMENT}" "Path"
    ${Else}
      WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" "$PathValue"
    ${EndIf}
  ${Else}
    ${If} $PathValue == ""
      DeleteRegValue HKCU "${USER_ENVIRONMENT}" "Path"
    ${Else}
      WriteRegExpandStr HKCU "${USER_ENVIRONMENT}" "Path" "$PathValue"
    ${EndIf}
  ${EndIf}
  ; Programs started from now on (a new command prompt) see the new PATH.
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd
!macroend
!insertmacro READ_PATH ""
!insertmacro READ_PATH "un."

Function AddToPath
  Call ReadPath
  ${If} $PathState == "unsafe"
    DetailPrint "PATH is too long to be changed safely; add $INSTDIR to it by hand."
    MessageBox MB_OK|MB_ICONEXCLAMATION "$(PathTooLong)" /SD IDOK
    Return
  ${EndIf}
  ; Once only, also over an earlier install into the same folder.
  ${WordAdd} "$PathValue" ";" "+$INSTDIR" $PathValue
  Call WritePath
FunctionEnd

Function un.RemoveFromPath
  Call un.ReadPath
  ${If} $PathState != "ok"
    Return
  ${EndIf}
  ${un.WordAdd} "$PathValue" ";" "-$INSTDIR" $0
  ${If} $0 != $PathValue
    StrCpy $PathValue $0
    Call un.WritePath
  ${EndIf}
FunctionEnd

Function .onInit
  ; A folder given with /D= is kept: MultiUser's start would put the mode's default in its
  ; place.
  StrCpy $9 "$INSTDIR"
  !insertmacro MULTIUSER_INIT
  ${If} $9 != ""
    StrCpy $INSTDIR "$9"
  ${EndIf}
FunctionEnd

Section "Programs" SectionPrograms
  SectionIn RO
  ; The program files, the documents, the examples and the notices, as the zip holds them.
  !include "${FILES}/install_files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start-menu folder. Both entries start in the documents folder of the user who starts
  ; them: for an install for every user, the folder Windows names by %USERPROFILE%.
  ${If} $MultiUser.InstallMode == AllUsers
    StrCpy $OUTDIR "%USERPROFILE%\Documents"
  ${Else}
    StrCpy $OUTDIR "$DOCUMENTS"
  ${EndIf}
  CreateDirectory "$SMPROGRAMS\${MENU_FOLDER}"
  ; radioprog-web serves the personalities of that folder and opens the browser at them.
  CreateShortCut "$SMPROGRAMS\${MENU_FOLDER}\${WEB_LINK}" "$INSTDIR\radioprog-web.exe" "" \
    "$INSTDIR\radioprog-web.exe" 0 SW_SHOWNORMAL "" \
    "The shop's front end in the browser"
  ; A console with the tools on its PATH, also before Windows hands the new PATH to programs.
  CreateShortCut "$SMPROGRAMS\${MENU_FOLDER}\${PROMPT_LINK}" "$SYSDIR\cmd.exe" \
    '/k "title Radio programming & set "PATH=$INSTDIR;%PATH%" & echo writeradio, readradio, printpers, perstool, radiolog and radioprog-web; each takes --help."' \
    "$SYSDIR\cmd.exe" 0 SW_SHOWNORMAL "" "A command prompt for the radio programming tools"
  SetOutPath "$INSTDIR"

  Call AddToPath

  ; The entry among the installed programs.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\radioprog-web.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  ; Started without /AllUsers or /CurrentUser (from its folder, by hand): the install whose
  ; folder this is, for every user or for this one.
  ${un.GetParameters} $0
  ClearErrors
  ${un.GetOptions} "$0" "/AllUsers" $1
  ${If} ${Errors}
    ClearErrors
    ${un.GetOptions} "$0" "/CurrentUser" $1
    ${If} ${Errors}
      ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
      ${If} $1 == "$INSTDIR"
        Call un.MultiUser.InstallMode.AllUsers
      ${Else}
        Call un.MultiUser.InstallMode.CurrentUser
      ${EndIf}
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.RemoveFromPath
  Delete "$SMPROGRAMS\${MENU_FOLDER}\${WEB_LINK}"
  Delete "$SMPROGRAMS\${MENU_FOLDER}\${PROMPT_LINK}"
  RMDir "$SMPROGRAMS\${MENU_FOLDER}"
  ; The installed files by name, then their folders if nothing else is in them: never the
  ; user's own files, never %LOCALAPPDATA%\radioprog (the shop log, the backups).
  !include "${FILES}/uninstall_files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
