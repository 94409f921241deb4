; Krmx.nsh: runs configure and unconfigure from an NSIS installer (NSIS 3,
; a Unicode 32-bit installer, with the System plugin that comes with it).
;
;   !define KRMX_LOG_FILE "$TEMP\MyProduct-setup.log"   ; optional, before the include
;   !include Krmx.nsh
;
;   Section "Files"              ... lay the files, every File checked ...  SectionEnd
;   Section "-Earlier"           ReadRegStr $0 HKLM "<your uninstall key>" "InstallLocation"
;                                !insertmacro KrmxUnconfigureEarlier "$0" "$0\uninstall.exe"
;                                ${If} ${Errors} Abort ... ${EndIf}  SectionEnd
;   (the "Files" section, then:)
;   Section "Configure"          !insertmacro KrmxConfigure "$INSTDIR\krmx\setup\x86\bin"  SectionEnd
;   Function .onInstFailed       !insertmacro KrmxUndoFailedInstall "$INSTDIR\krmx\setup\x86\bin"
;                                ... then delete the files the installer laid ...  FunctionEnd
;   Section "Uninstall"          !insertmacro KrmxUnconfigure "$INSTDIR\krmx\setup\x86\bin"
;                                ${If} ${Errors} Abort ... ${EndIf}  (unconfigure did not start)
;                                ... then delete the files ...  SectionEnd
;
; The programs live four folders below the install root (krmx\setup\x86\bin),
; where they find it from their own path. Run the installer with
; administrator rights (RequestExecutionLevel admin) for a per-machine
; installation: the programs inherit them and choose machine scope.
;
; Neither program waits for the processes it starts (reg.exe, the
; assembly-cache and native-image tools from the product folder, regsvr32
; and RegAsm on the handler DLLs): they run on after it returns, from the
; installation's files. So every program these macros run is started in one
; job object of this installer (nested in a job the installer itself may run
; in), and before the caller deletes files the macros wait, bounded, until
; no process of that job is left. Where Windows refuses a nested job
; (Windows 7 inside a job that forbids breaking away), the program is run
; without it; the log says that its children were not followed.
;
; configure's processes outlive a successful installation: KrmxConfigure
; does not wait for them, and they go on writing for a few seconds after
; the installer has ended. A bootstrapper that runs this installer in a job
; of its own which kills its processes when it is closed
; (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) must wait for the whole tree before
; it closes that job, or the registrations still on their way are lost.
;
; Options, defined before the include:
;   KRMX_LOG_FILE      a file each macro appends its lines to (exit codes,
;                      the wait); the lines also go to the details view
;   KRMX_WAIT_SECONDS  how long to wait for the programs' processes to end
;                      (default 120 s); what still runs then keeps its files
;   KRMX_RUN_SECONDS   how long to wait for configure or unconfigure itself
;                      (default 600 s; either returns within seconds); a
;                      configure still running then is ended, with every
;                      process it started. An earlier installation's
;                      uninstaller is waited for KRMX_RUN_SECONDS +
;                      KRMX_WAIT_SECONDS + 120 s
;
; The macros keep the caller's registers ($0 to $5 are saved and restored)
; and use the variables below.

!ifndef KRMX_NSH_INCLUDED
!define KRMX_NSH_INCLUDED

!include LogicLib.nsh

!ifndef KRMX_WAIT_SECONDS
  !define KRMX_WAIT_SECONDS 120
!endif
!ifndef KRMX_RUN_SECONDS
  !define KRMX_RUN_SECONDS 600
!endif
; An earlier installation's uninstaller runs unconfigure and waits for its
; processes, then deletes the files.
!define /math _KRMX_UNINSTALLER_SECONDS ${KRMX_RUN_SECONDS} + ${KRMX_WAIT_SECONDS}
!define /redef /math _KRMX_UNINSTALLER_SECONDS ${_KRMX_UNINSTALLER_SECONDS} + 120

Var KrmxJob          ; the job holding every process the programs started; empty until the first run
Var KrmxConfigureRan ; 1 once KrmxConfigure has started configure in this installer
Var KrmxExitCode     ; the exit code of the last program run, "not started" or "still running"
Var KrmxCommandLine  ; the command line of the last program run
Var KrmxEarlierRoot  ; KrmxUnconfigureEarlier's arguments, and what of it failed
Var KrmxEarlierUninstaller
Var KrmxEarlierFailed

; One line to the details view and, if KRMX_LOG_FILE is defined, to that file.
!macro _KrmxLog text
  DetailPrint "${text}"
  !ifdef KRMX_LOG_FILE
    Push $0
    ClearErrors
    FileOpen $0 "${KRMX_LOG_FILE}" a
    ${IfNot} ${Errors}
      FileSeek $0 0 END
      FileWrite $0 "${text}$\r$\n"
      FileClose $0
    ${EndIf}
    Pop $0
  !endif
!macroend

!macro _KrmxSaveRegisters
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
!macroend
!macro _KrmxRestoreRegisters
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
!macroend

; Runs the command line in this installer's job and waits for the program
; itself (not its children); $KrmxExitCode gets its exit code, "not
; started", or "still running" after `seconds`. With endOnTimeout 1 a
; program still running then is ended, and with it every process of the
; job. Uses $0 to $5.
!macro _KrmxRunInJob commandLine seconds endOnTimeout
  ${If} $KrmxJob == ""
    System::Call 'kernel32::CreateJobObjectW(p 0, p 0) p .r0'
    StrCpy $KrmxJob $0
  ${EndIf}
  StrCpy $KrmxExitCode "not started"
  StrCpy $KrmxCommandLine '${commandLine}'
  ; Attempt 1: suspended, then into the job (nested in the installer's own
  ; job, if any). Attempt 2: the same, breaking away from the installer's
  ; job (Windows 7 has no nested jobs). Attempt 3: without the job.
  StrCpy $5 1
  ${Do}
    StrCpy $0 0x4                              ; CREATE_SUSPENDED
    ${If} $5 = 2
      StrCpy $0 0x01000004                     ; and CREATE_BREAKAWAY_FROM_JOB
    ${EndIf}
    System::Call '*(i 68, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, &i2 0, &i2 0, i 0, i 0, i 0, i 0) p .r1'
    System::Call '*(i 0, i 0, i 0, i 0) p .r2'  ; PROCESS_INFORMATION
    StrCpy $3 $KrmxCommandLine
    System::Call 'kernel32::CreateProcessW(p 0, w r3, p 0, p 0, i 0, i r0, p 0, p 0, p r1, p r2) i .r0'
    System::Call '*$2(p .r3, p .r4)'           ; the process and its first thread
    System::Free $1
    System::Free $2
    ${If} $0 = 0
      ${If} $5 = 2
        StrCpy $5 3                            ; breaking away refused: run it without the job
        ${Continue}
      ${EndIf}
      ${Break}                                 ; not started
    ${EndIf}
    ${If} $5 < 3
      System::Call 'kernel32::AssignProcessToJobObject(p $KrmxJob, p r3) i .r0'
      ${If} $0 = 0
        ; Never resumed: it has run nothing yet.
        System::Call 'kernel32::TerminateProcess(p r3, i 1)'
        System::Call 'kernel32::CloseHandle(p r3)'
        System::Call 'kernel32::CloseHandle(p r4)'
        IntOp $5 $5 + 1
        ${Continue}
      ${EndIf}
    ${Else}
      !insertmacro _KrmxLog "no job for $KrmxCommandLine: its children are not followed"
    ${EndIf}
    System::Call 'kernel32::ResumeThread(p r4)'
    System::Call 'kernel32::CloseHandle(p r4)'
    System::Call 'kernel32::WaitForSingleObject(p r3, i ${seconds}000) i .r0'
    ${If} $0 = 0
      System::Call 'kernel32::GetExitCodeProcess(p r3, *i .r1) i .r0'
      StrCpy $KrmxExitCode $1
    ${Else}
      StrCpy $KrmxExitCode "still running"
      ${If} ${endOnTimeout} = 1
        ; Outside the job (attempt 3) only the program itself can be reached.
        System::Call 'kernel32::TerminateProcess(p r3, i 1)'
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r3)'
    ${Break}
  ${Loop}
  ${If} $KrmxExitCode == "still running"
  ${AndIf} ${endOnTimeout} = 1
    !insertmacro _KrmxEndTheJob
  ${EndIf}
!macroend

; Waits until no process of this installer's job is left, at most
; KRMX_WAIT_SECONDS; when some still run then, logs how many and `whatThen`.
; Leaves the number still running in $3. Uses $0 to $3.
!macro _KrmxWaitForTheJob whatThen
  StrCpy $3 0
  ${If} $KrmxJob != ""
    System::Call 'kernel32::GetTickCount() i .r2'
    ${Do}
      ; JOBOBJECT_BASIC_ACCOUNTING_INFORMATION (class 1): four 64-bit times,
      ; then TotalPageFaultCount, TotalProcesses, ActiveProcesses.
      System::Call '*(l 0, l 0, l 0, l 0, i 0, i 0, i 0, i 0) p .r1'
      System::Call 'kernel32::QueryInformationJobObject(p $KrmxJob, i 1, p r1, i 48, p 0) i .r0'
      System::Call '*$1(l, l, l, l, i, i, i .r3)'
      System::Free $1
      ${If} $0 = 0
        StrCpy $3 0
        !insertmacro _KrmxLog "the programs' processes cannot be counted; not waiting for them"
        ${Break}
      ${EndIf}
      ${If} $3 = 0
        ${Break}
      ${EndIf}
      System::Call 'kernel32::GetTickCount() i .r0'
      IntOp $0 $0 - $2
      ${If} $0 > ${KRMX_WAIT_SECONDS}000
        !insertmacro _KrmxLog "$3 processes the programs started still run after ${KRMX_WAIT_SECONDS} s; ${whatThen}"
        ${Break}
      ${EndIf}
      Sleep 100
    ${Loop}
  ${EndIf}
!macroend

; Ends every process of this installer's job, waits (bounded) until they
; are gone, and closes the job: the next program run gets a new one.
; Uses $0 to $3.
!macro _KrmxEndTheJob
  ${If} $KrmxJob != ""
    System::Call 'kernel32::TerminateJobObject(p $KrmxJob, i 1)'
    !insertmacro _KrmxWaitForTheJob "they could not be ended"
    System::Call 'kernel32::CloseHandle(p $KrmxJob)'
    StrCpy $KrmxJob ""
  ${EndIf}
!macroend

; KrmxConfigure BIN
;   In the install section that follows the one laying the files (every
;   file, the programs included, must be in place).
;   BIN: the folder holding configure.exe, four levels below the install
;        root ("$INSTDIR\krmx\setup\x86\bin").
;   Runs configure.exe and logs "configure exit code N". Any code but 0 (1:
;   the release key could not be handed to reg.exe; "not started"; "still
;   running" after KRMX_RUN_SECONDS, when configure and every process it
;   started are ended first) fails the installation: exit code 1
;   (SetErrorLevel) and Abort, which calls .onInstFailed. Only a configure
;   that started counts as run for KrmxUndoFailedInstall.
!macro KrmxConfigure BIN
  !insertmacro _KrmxSaveRegisters
  !insertmacro _KrmxRunInJob '"${BIN}\configure.exe"' ${KRMX_RUN_SECONDS} 1
  ${If} $KrmxExitCode != "not started"
    StrCpy $KrmxConfigureRan 1
  ${EndIf}
  ${If} $KrmxExitCode == "still running"
    !insertmacro _KrmxLog "configure still ran after ${KRMX_RUN_SECONDS} s: it and the processes it started were ended"
  ${EndIf}
  !insertmacro _KrmxLog "configure exit code $KrmxExitCode"
  !insertmacro _KrmxRestoreRegisters
  ${If} $KrmxExitCode != 0
    SetErrorLevel 1
    Abort "configure could not register the product (exit code $KrmxExitCode)"
  ${EndIf}
!macroend

; KrmxUndoFailedInstall BIN
;   First in .onInstFailed, before the caller deletes the files it laid.
;   BIN: as for KrmxConfigure.
;   If configure was started by this installer: waits, bounded, until every
;   process configure started has ended, and ends what still runs then (a
;   registration landing after unconfigure's deletion would stay for good);
;   then runs unconfigure.exe -INSTALL (logged as "unconfigure exit code N
;   (undoing a failed installation)") and waits, bounded, until every
;   process it started has ended. If the installation failed before
;   configure started, nothing is run: unconfigure would remove the
;   release's machine-wide state, which another installation of the release
;   may own.
!macro KrmxUndoFailedInstall BIN
  ${If} $KrmxConfigureRan == 1
    !insertmacro _KrmxSaveRegisters
    !insertmacro _KrmxWaitForTheJob "they are ended before the undo"
    !insertmacro _KrmxEndTheJob
    !insertmacro _KrmxRunInJob '"${BIN}\unconfigure.exe" -INSTALL' ${KRMX_RUN_SECONDS} 0
    !insertmacro _KrmxLog "unconfigure exit code $KrmxExitCode (undoing a failed installation)"
    !insertmacro _KrmxWaitForTheJob "files they use stay"
    !insertmacro _KrmxRestoreRegisters
  ${EndIf}
!macroend

; KrmxUnconfigure BIN
;   First in the uninstall section, while every file is in place.
;   BIN: the folder holding unconfigure.exe ("$INSTDIR\krmx\setup\x86\bin").
;   Runs unconfigure.exe -INSTALL (logged as "unconfigure exit code N"),
;   then waits, bounded, until every process it started has ended, so that
;   the tools find the files they work on and none of their files is in use
;   when the caller deletes them. On return the error flag is set if, and
;   only if, unconfigure could not be started ($KrmxExitCode "not
;   started"); the exit code is then 1 (SetErrorLevel). The product is still
;   configured then: the caller stops before it deletes anything, so that a
;   later uninstallation can still undo it:
;     !insertmacro KrmxUnconfigure "$INSTDIR\krmx\setup\x86\bin"
;     ${If} ${Errors}
;       Abort "unconfigure could not be started: nothing was removed"
;     ${EndIf}
!macro KrmxUnconfigure BIN
  !insertmacro _KrmxSaveRegisters
  !insertmacro _KrmxRunInJob '"${BIN}\unconfigure.exe" -INSTALL' ${KRMX_RUN_SECONDS} 0
  !insertmacro _KrmxLog "unconfigure exit code $KrmxExitCode"
  !insertmacro _KrmxWaitForTheJob "files they use stay"
  !insertmacro _KrmxRestoreRegisters
  ClearErrors
  ${If} $KrmxExitCode == "not started"
    SetErrorLevel 1
    SetErrors
  ${EndIf}
!macroend

; Sets $5 to 1 when the texts in $3 and $4 name a file the same way, as
; Windows' file systems compare names (code unit by code unit, letter case
; aside), else to 0. Not StrCmp (nor LogicLib's ==): its lstrcmpi compares
; as a language sorts, and takes another folder that merely looks alike for
; the same one (a name with a soft hyphen, "ss" for a sharp s, a letter
; followed by a combining accent for the accented letter).
!macro _KrmxSameName
  System::Call 'kernel32::CompareStringOrdinal(w r3, i -1, w r4, i -1, i 1) i .r5'
  ${If} $5 = 2                                   ; CSTR_EQUAL
    StrCpy $5 1
  ${Else}
    StrCpy $5 0
  ${EndIf}
!macroend

; $1 := the folder $3 names as the file system knows it, whatever the road
; to it (a junction or a symbolic link on the way is followed): its volume's
; serial number and its file index; "" when it cannot be opened. Uses $0, $2.
!macro _KrmxFolderIdentity
  StrCpy $1 ""
  System::Call 'kernel32::CreateFileW(w r3, i 0, i 7, p 0, i 3, i 0x02000000, p 0) p .r0'
  ${If} $0 <> -1
  ${AndIf} $0 <> 0
    System::Call '*(&i52) p .r2'                 ; BY_HANDLE_FILE_INFORMATION
    System::Call 'kernel32::GetFileInformationByHandle(p r0, p r2) i .r1'
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} $1 <> 0
      System::Call '*$2(i, i, i, i, i, i, i, i .r0, i, i, i, i .r1)'  ; the serial, the index's high half
      StrCpy $0 "$0:$1"
      System::Call '*$2(i, i, i, i, i, i, i, i, i, i, i, i, i .r1)'   ; its low half
      StrCpy $1 "$0:$1"
    ${Else}
      StrCpy $1 ""
    ${EndIf}
    System::Free $2
  ${EndIf}
!macroend

; KrmxUnconfigureEarlier ROOT UNINSTALLER
;   On an upgrade, in a section before the one laying the files, while
;   nothing of this build is laid yet.
;   ROOT: the earlier installation's install root, as its Programs and
;         Features entry's InstallLocation gives it; empty when there is no
;         earlier installation, and then nothing is done.
;   UNINSTALLER: its uninstaller ("ROOT\uninstall.exe").
;   Both are run with this installer's rights: an installer with
;   administrator rights takes them from a record that only administrators
;   can change (HKLM), never from a per-user one (HKCU), which any program
;   of the user can change without those rights, nor from a folder of the
;   user's profile.
;   unconfigure deletes by what is on disk (the per-version keys by the
;   first line of krmx\version.txt, the start-menu folder by relinfo.xml),
;   so the earlier build's runs while its files are still its own:
;   - In this installation's folder ($INSTDIR; the same folder by its name
;     in any letter case or by its short name, compared as the file system
;     compares names, or reached through a junction or a symbolic link): an
;     upgrade in place. Runs
;     ROOT\krmx\setup\x86\bin\unconfigure.exe -INSTALL (logged as
;     "unconfigure exit code N (the earlier installation in ROOT)") and the
;     same wait as KrmxUnconfigure; the caller's files then replace the
;     earlier build's, its uninstaller and entry included. Nothing is run
;     when ROOT holds no unconfigure.exe.
;   - In another folder: the earlier installation is removed through its
;     own uninstaller, run in place ("UNINSTALLER" /S _?=ROOT, so that it
;     returns when it is done) in this installer's job, waited for (at most
;     KRMX_RUN_SECONDS + KRMX_WAIT_SECONDS + 120 s) and then for every
;     process it started: it runs its unconfigure and takes its files and
;     its Programs and Features entry. The macro then deletes UNINSTALLER
;     (run in place, an NSIS uninstaller cannot delete itself) and ROOT if
;     it is empty. Logged as "uninstaller exit code N (the earlier
;     installation in ROOT)". Left in place, that uninstaller would later
;     run the earlier build's unconfigure, which takes the release's state
;     (the release key, KTR_ROOT182, the COM class, the plug-in) from this
;     build, and delete the entry the two share. Without UNINSTALLER, the
;     earlier build's unconfigure runs as in place.
;   On return the error flag is set if, and only if, that failed: the
;   program could not be started, the uninstaller returned another code
;   than 0 or still ran. The earlier build may then still be configured:
;   the caller stops before it lays anything (Abort).
!macro KrmxUnconfigureEarlier ROOT UNINSTALLER
  StrCpy $KrmxEarlierRoot "${ROOT}"
  StrCpy $KrmxEarlierUninstaller "${UNINSTALLER}"
  !insertmacro _KrmxSaveRegisters
  StrCpy $KrmxEarlierFailed ""
  ${If} $KrmxEarlierRoot != ""
    GetFullPathName /SHORT $0 "$KrmxEarlierRoot"
    GetFullPathName /SHORT $1 "$INSTDIR"
    StrCpy $3 "$KrmxEarlierRoot"
    StrCpy $4 "$INSTDIR"
    !insertmacro _KrmxSameName
    ${If} $5 = 0
      StrCpy $4 "$INSTDIR\"
      !insertmacro _KrmxSameName
    ${EndIf}
    ${If} $5 = 0
    ${AndIf} $0 != ""
      StrCpy $3 $0
      StrCpy $4 $1
      !insertmacro _KrmxSameName
    ${EndIf}
    ${If} $5 = 0                                 ; the same folder through a junction or a link
      !insertmacro _KrmxFolderIdentity
      Push $1
      StrCpy $3 "$INSTDIR"
      !insertmacro _KrmxFolderIdentity
      Pop $4
      ${If} $1 != ""
      ${AndIf} $1 == $4
        StrCpy $5 1
      ${EndIf}
    ${EndIf}
    StrCpy $2 $5                                 ; 1: the earlier build is in this folder
    ${If} $2 = 0
    ${AndIf} ${FileExists} "$KrmxEarlierUninstaller"
      !insertmacro _KrmxRunInJob '"$KrmxEarlierUninstaller" /S _?=$KrmxEarlierRoot' ${_KRMX_UNINSTALLER_SECONDS} 0
      !insertmacro _KrmxLog "uninstaller exit code $KrmxExitCode (the earlier installation in $KrmxEarlierRoot)"
      !insertmacro _KrmxWaitForTheJob "files they use stay"
      ${If} $KrmxExitCode != 0
        StrCpy $KrmxEarlierFailed "uninstaller"
      ${Else}
        Delete "$KrmxEarlierUninstaller"
        RMDir "$KrmxEarlierRoot"
      ${EndIf}
    ${ElseIf} ${FileExists} "$KrmxEarlierRoot\krmx\setup\x86\bin\unconfigure.exe"
      !insertmacro _KrmxRunInJob '"$KrmxEarlierRoot\krmx\setup\x86\bin\unconfigure.exe" -INSTALL' ${KRMX_RUN_SECONDS} 0
      !insertmacro _KrmxLog "unconfigure exit code $KrmxExitCode (the earlier installation in $KrmxEarlierRoot)"
      !insertmacro _KrmxWaitForTheJob "files they use stay"
      ${If} $KrmxExitCode == "not started"
        StrCpy $KrmxEarlierFailed "unconfigure"
      ${EndIf}
    ${EndIf}
  ${EndIf}
  !insertmacro _KrmxRestoreRegisters
  ClearErrors
  ${If} $KrmxEarlierFailed != ""
    SetErrors
  ${EndIf}
!macroend

!endif
