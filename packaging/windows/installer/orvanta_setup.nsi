; Per-user installer of one OrvantaSync deliverable: no administrator rights, the program where the
; user can write (so the self-update can replace it), the working folder apart from it.
;
; scripts/package-windows passes, with -D:
;   APP_EXE      executable name without ".exe" (OrvantaSync or OrvantaSyncEarlier); also the
;                name of the program folder, the working folder, the "Run" value and the
;                uninstall entry, so the two deliverables never share anything
;   APP_NAME     what the user reads: shortcut, installer title, "Programs and Features"
;   APP_VERSION  the agent's version
;   EXE_FILE     the cross-built executable
;   README_FILE  LEIA-ME.txt with Windows line ends
;   OUT_FILE     the installer to write
;   ICON_FILE    (optional) the program's icon, also the installer's
;
; Command line: /S installs silently (with the start at logon); /SEMINICIO leaves the start at
; logon out (for a machine where the agent runs as a Windows service instead). The uninstaller
; takes /S, and /REMOVERDADOS to remove the working folder too.

; The agent is a 64-bit program; a 64-bit installer also runs where no 32-bit layer is installed.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define WORK_DIR "$LOCALAPPDATA\${APP_EXE}"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_EXE}"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"
!define PROGRAM "$INSTDIR\${APP_EXE}.exe"
!define UNINSTALLER "Desinstalar.exe"

Name "${APP_NAME}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${APP_EXE}"
BrandingText "${APP_NAME} ${APP_VERSION}"
VIProductVersion "${APP_VERSION}.0"
VIAddVersionKey /LANG=1046 "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=1046 "FileDescription" "Instalador do ${APP_NAME}"
VIAddVersionKey /LANG=1046 "FileVersion" "${APP_VERSION}"
VIAddVersionKey /LANG=1046 "ProductVersion" "${APP_VERSION}"
VIAddVersionKey /LANG=1046 "CompanyName" "Orvanta"
VIAddVersionKey /LANG=1046 "LegalCopyright" "Orvanta"

!ifdef ICON_FILE
  !define MUI_ICON "${ICON_FILE}"
  !define MUI_UNICON "${ICON_FILE}"
!endif
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC

!define MUI_WELCOMEPAGE_TITLE "Instalacao do ${APP_NAME} ${APP_VERSION}"
!define MUI_WELCOMEPAGE_TEXT "O ${APP_NAME} envia ao Orvanta os XML fiscais da pasta monitorada, baixa as notas da sua empresa e entrega os CT-e ao GFE.$\r$\n$\r$\nO programa sera instalado somente para este usuario, sem precisar de administrador. As configuracoes e o historico ficam em:$\r$\n${WORK_DIR}$\r$\n$\r$\nSe o agente estiver aberto, ele sera fechado antes da instalacao. Clique em Proximo para continuar."
!insertmacro MUI_PAGE_WELCOME
!define MUI_COMPONENTSPAGE_TEXT_TOP "Escolha como o agente deve iniciar."
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${APP_NAME} instalado"
!define MUI_FINISHPAGE_TEXT "O ${APP_NAME} foi instalado. Ele esta no menu Iniciar como $\"${APP_NAME}$\"."
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartAgent
!define MUI_FINISHPAGE_RUN_TEXT "Abrir o ${APP_NAME} agora"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "O ${APP_NAME} sera removido deste computador. Se estiver aberto, ele sera fechado."
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_COMPONENTSPAGE_TEXT_TOP "As configuracoes e o historico de envios ficam guardados, a menos que voce marque a opcao abaixo."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "PortugueseBR"

; Asks an agent of this deliverable that runs in the working folder to close (the program's own
; one-instance channel does the asking), then waits until its executable can be written: an
; image that is running cannot be opened for writing on Windows.
!macro CLOSE_RUNNING_AGENT un
Function ${un}CloseRunningAgent
  ${IfNot} ${FileExists} "${PROGRAM}"
    Return
  ${EndIf}
  DetailPrint "Fechando o ${APP_NAME}, se estiver aberto..."
  ExecWait '"${PROGRAM}" --close-running --workdir "${WORK_DIR}"'
  StrCpy $R9 0
  ${Do}
    ClearErrors
    FileOpen $R8 "${PROGRAM}" a
    ${IfNot} ${Errors}
      FileClose $R8
      Return
    ${EndIf}
    IntOp $R9 $R9 + 1
    ${If} $R9 >= 120
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "O ${APP_NAME} ainda esta aberto. Feche-o e clique em Repetir." /SD IDCANCEL IDRETRY again
      Abort "O ${APP_NAME} continua aberto; nada foi alterado."
      again:
      StrCpy $R9 0
    ${EndIf}
    Sleep 500
  ${Loop}
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_AGENT ""
!insertmacro CLOSE_RUNNING_AGENT "un."

Section "${APP_NAME} (programa)" SecProgram
  SectionIn RO
  Call CloseRunningAgent
  SetOutPath "$INSTDIR"
  File "/oname=${APP_EXE}.exe" "${EXE_FILE}"
  File "/oname=LEIA-ME.txt" "${README_FILE}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; The working folder is never emptied here: an installation over an earlier one keeps its
  ; configuration, state database and logs as they are.
  CreateDirectory "${WORK_DIR}"
  ; The shortcut starts in the working folder (the current folder when it is created).
  SetOutPath "${WORK_DIR}"
  CreateShortCut "${SHORTCUT}" "${PROGRAM}" '--workdir "${WORK_DIR}"' "${PROGRAM}" 0
  SetOutPath "$INSTDIR"

  ; The next section writes the logon start again when it stays ticked.
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_EXE}"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${APP_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Orvanta"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "${PROGRAM}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Iniciar com o Windows" SecStartup
  WriteRegStr HKCU "${RUN_KEY}" "${APP_EXE}" '"${PROGRAM}" --workdir "${WORK_DIR}"'
SectionEnd

Function StartAgent
  SetOutPath "${WORK_DIR}"
  Exec '"${PROGRAM}" --workdir "${WORK_DIR}"'
FunctionEnd

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SEMINICIO" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecStartup} 0
  ${EndIf}
FunctionEnd

Section "un.${APP_NAME} (programa)" UnSecProgram
  SectionIn RO
  Call un.CloseRunningAgent
  Delete "${PROGRAM}"
  Delete "$INSTDIR\LEIA-ME.txt"
  ; What an interrupted self-update may have left beside the program.
  Delete "$INSTDIR\OrvantaSync_novo_*.exe"
  Delete "$INSTDIR\lumaro_update.bat"
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
  Delete "${SHORTCUT}"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_EXE}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

Section /o "un.Remover tambem configuracoes e historico" UnSecData
  RMDir /r "${WORK_DIR}"
SectionEnd

Function un.onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVERDADOS" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${UnSecData} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
