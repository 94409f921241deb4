[Files]
; Krmx.iss: runs configure and unconfigure from an Inno Setup 6 script
; (Unicode Inno Setup 6.4 or later, with its preprocessor). It opens with a
; section of its own, so that it may follow any section, [Code] included.
;
;   [Setup]  AppId=...  DefaultDirName=...  (Uninstallable=yes, the default)
;   [Files]  ... the product's files ...
;   [Code]   ... the product's own event functions, as they are ...
;   #define KrmxBin "<folder of configure.exe and unconfigure.exe on the build machine>"
;   #include "Krmx.iss"
;
; {app} is the install root. The include lays both programs into
; {app}\krmx\setup\x86\bin itself, four folders below the root, where they
; find it from their own path. Put it after the product's sections, so that
; its files are the last the setup lays. Its code hooks Inno's steps through
; event attributes (<event('CurStepChanged')> and the like), so the product
; keeps its own CurStepChanged, CurUninstallStepChanged, RegisterPreviousData,
; GetCustomSetupExitCode and any of its other event functions.
;
; What it does, step by step:
;   - Before the files are laid (ssInstall), on an upgrade over an earlier
;     installation of the same AppId that was laid with this include (its
;     install root is kept in its Programs and Features entry): that
;     installation's unconfigure.exe -INSTALL, from its own folder, while
;     its files are still its own.
;     unconfigure deletes by what is on disk (the per-version keys by the
;     first line of krmx\version.txt, the start-menu folder by relinfo.xml):
;     run after the new files are laid, it would take the new build's keys
;     and leave the earlier build's for good.
;   - After Inno's installation has finished (ssPostInstall): configure.exe.
;     Its exit code 0 lets the installation succeed. Any other result (1:
;     the release key could not be handed to reg.exe; or configure could not
;     be started, or did not return) fails it, and the installation is undone
;     by hand: this installation's own uninstaller runs silently, which runs
;     unconfigure -INSTALL first (below) and then takes back every file,
;     folder, registry entry and shortcut the setup made; the setup then ends
;     with exit code KrmxFailedExitCode (1).
;   - On uninstall, before any file is removed (usUninstall): unconfigure.exe
;     -INSTALL.
;   After each program the setup or uninstaller waits, bounded, until every
;   process the program started has ended (the reg.exe children, the
;   assembly-cache and native-image tools, regsvr32 and RegAsm): each
;   program is started suspended in a job object of the setup (nested in a
;   job the setup itself may run in), and the wait counts the job's
;   processes. Inno's own Exec waits for the program alone, while its tools
;   run on from the installation's files. Where Windows refuses a nested
;   job (Windows 7 inside a job that forbids breaking away), the program
;   runs without one and the log says that its children were not followed.
;
; Why configure runs after Inno's installation rather than inside it: a
; failure inside it (a file, a registry entry, the uninstaller and its
; Programs and Features entry) rolls back, and the rollback deletes the
; files without running any program first. Had configure run before such a
; failure, nothing could unconfigure afterwards, and the configuration would
; stay without an installation. After Inno's installation nothing of Inno's
; can fail any more: a failure before configure leaves nothing to undo
; (configure never ran, and the rollback takes the files), and configure's
; own failure is undone by the uninstaller. Two consequences: the product's
; [Run] entries without the postinstall flag run before configure (Inno runs
; them right after its installation); and on an upgrade whose configure
; fails, the uninstaller takes the earlier build's files too (Inno keeps no
; copy of the files it replaces, so the earlier build cannot come back).
;
; Scope: the programs choose it by their rights. A per-machine setup
; (PrivilegesRequired=admin) runs them as an administrator: the machine's
; environment store and the all-users start menu. A per-user setup
; (PrivilegesRequired=lowest) run by a user who is not an administrator, or
; by one whose rights UAC has filtered, gives the user's store and start
; menu; the machine-wide registrations then fail, as for the other engines.
;
; Nothing is undone that this installation did not configure: unconfigure
; runs for the earlier installation only when it was laid with this include
; and has its programs in place, and a failure before configure runs
; nothing of the two programs.
;
; Options, defined before the include:
;   KrmxBin             (required) the build machine's folder of the programs
;   KrmxWaitSeconds     how long to wait for the programs' processes to end
;                       (default 120 s); what still runs then keeps its files
;   KrmxRunSeconds      how long to wait for configure or unconfigure itself
;                       (default 600 s; either returns within seconds)
;   KrmxFailedExitCode  the setup's exit code when configure failed and the
;                       installation was undone (default 1, the code Inno
;                       itself gives a setup that installed nothing)
;
; Every step logs a line to the setup's log (/LOG, or SetupLogging=yes):
; "configure exit code N", "unconfigure exit code N", and the wait. The
; uninstaller run by a failure logs to the setup's log name plus ".undo.log".
; The product's code may ask KrmxConfigureFailed (from ssPostInstall on)
; whether configure failed, so that the installation was taken back.

#ifndef KrmxBin
  #error Define KrmxBin, the folder that holds configure.exe and unconfigure.exe, before including Krmx.iss
#endif
#ifndef KrmxWaitSeconds
  #define KrmxWaitSeconds 120
#endif
#ifndef KrmxRunSeconds
  #define KrmxRunSeconds 600
#endif
#ifndef KrmxFailedExitCode
  #define KrmxFailedExitCode 1
#endif
#if LowerCase(SetupSetting("Uninstallable")) == "no" || LowerCase(SetupSetting("Uninstallable")) == "false" || SetupSetting("Uninstallable") == "0"
  #error Krmx.iss needs the setup's uninstaller: it runs unconfigure, and it undoes an installation whose configure failed
#endif

; ignoreversion: this build's programs replace any earlier ones, whatever
; the versions in their version resources say.
Source: "{#KrmxBin}\configure.exe"; DestDir: "{app}\krmx\setup\x86\bin"; Flags: ignoreversion
Source: "{#KrmxBin}\unconfigure.exe"; DestDir: "{app}\krmx\setup\x86\bin"; Flags: ignoreversion

[Code]
const
  KrmxCreateSuspended = $00000004;
  KrmxCreateBreakawayFromJob = $01000000;
  KrmxJobBasicAccountingInformation = 1;
  KrmxNotStarted = -1;
  KrmxStillRunning = -2;

type
  TKrmxStartupInfo = record
    cb: DWORD;
    lpReserved, lpDesktop, lpTitle: THandle;
    dwX, dwY, dwXSize, dwYSize, dwXCountChars, dwYCountChars, dwFillAttribute, dwFlags: DWORD;
    wShowWindow, cbReserved2: Word;
    lpReserved2, hStdInput, hStdOutput, hStdError: THandle;
  end;
  TKrmxProcessInformation = record
    hProcess, hThread: THandle;
    dwProcessId, dwThreadId: DWORD;
  end;
  { JOBOBJECT_BASIC_ACCOUNTING_INFORMATION: four 64-bit times, then the counts. }
  TKrmxJobAccounting = record
    TotalUserTime, TotalKernelTime, ThisPeriodTotalUserTime, ThisPeriodTotalKernelTime: Int64;
    TotalPageFaultCount, TotalProcesses, ActiveProcesses, TotalTerminatedProcesses: DWORD;
  end;

function KrmxCreateJobObject(Attributes, Name: THandle): THandle;
  external 'CreateJobObjectW@kernel32.dll stdcall';
function KrmxCreateProcess(ApplicationName, CommandLine: String; ProcessAttributes, ThreadAttributes: THandle;
  InheritHandles: BOOL; CreationFlags: DWORD; Environment, CurrentDirectory: THandle;
  var StartupInfo: TKrmxStartupInfo; var ProcessInformation: TKrmxProcessInformation): BOOL;
  external 'CreateProcessW@kernel32.dll stdcall';
function KrmxAssignProcessToJobObject(Job, Process: THandle): BOOL;
  external 'AssignProcessToJobObject@kernel32.dll stdcall';
function KrmxResumeThread(Thread: THandle): DWORD;
  external 'ResumeThread@kernel32.dll stdcall';
function KrmxTerminateProcess(Process: THandle; ExitCode: UINT): BOOL;
  external 'TerminateProcess@kernel32.dll stdcall';
function KrmxWaitForSingleObject(Handle: THandle; Milliseconds: DWORD): DWORD;
  external 'WaitForSingleObject@kernel32.dll stdcall';
function KrmxGetExitCodeProcess(Process: THandle; var ExitCode: DWORD): BOOL;
  external 'GetExitCodeProcess@kernel32.dll stdcall';
function KrmxCloseHandle(Handle: THandle): BOOL;
  external 'CloseHandle@kernel32.dll stdcall';
function KrmxQueryInformationJobObject(Job: THandle; InformationClass: Integer; var Information: TKrmxJobAccounting;
  InformationLength: DWORD; ReturnLength: THandle): BOOL;
  external 'QueryInformationJobObject@kernel32.dll stdcall';
function KrmxGetTickCount: DWORD;
  external 'GetTickCount@kernel32.dll stdcall';

var
  { The job holding every process the programs started; 0 until the first run. }
  KrmxJob: THandle;
  { True once configure failed: the setup ends with KrmxFailedExitCode. }
  KrmxFailed: Boolean;

function KrmxProgramsFolder(const Root: String): String;
begin
  Result := AddBackslash(Root) + 'krmx\setup\x86\bin';
end;

function KrmxResultText(const Code: Integer): String;
begin
  case Code of
    KrmxNotStarted: Result := 'not started';
    KrmxStillRunning: Result := 'still running';
  else
    Result := IntToStr(Code);
  end;
end;

{ For the product's own code, from ssPostInstall on: whether configure
  failed, so that the include took the installation back. }
function KrmxConfigureFailed: Boolean;
begin
  Result := KrmxFailed;
end;

{ Starts the program in the setup's job and waits for the program itself
  (not its children): its exit code, KrmxNotStarted, or KrmxStillRunning
  after KrmxRunSeconds. Attempt 1: suspended, then into the job (nested in
  the setup's own job, if any). Attempt 2: the same, breaking away from the
  setup's job (Windows 7 has no nested jobs). Attempt 3: without the job. }
function KrmxRunInJob(const Exe, Arguments: String): Integer;
var
  Startup: TKrmxStartupInfo;
  Process: TKrmxProcessInformation;
  Line: String;
  Attempt: Integer;
  Flags, ExitCode: DWORD;
begin
  Result := KrmxNotStarted;
  if KrmxJob = 0 then
    KrmxJob := KrmxCreateJobObject(0, 0);
  Line := '"' + Exe + '"';
  if Arguments <> '' then
    Line := Line + ' ' + Arguments;
  Attempt := 1;
  while Attempt <= 3 do begin
    Startup.cb := 68;
    Startup.lpReserved := 0; Startup.lpDesktop := 0; Startup.lpTitle := 0;
    Startup.dwX := 0; Startup.dwY := 0; Startup.dwXSize := 0; Startup.dwYSize := 0;
    Startup.dwXCountChars := 0; Startup.dwYCountChars := 0; Startup.dwFillAttribute := 0; Startup.dwFlags := 0;
    Startup.wShowWindow := 0; Startup.cbReserved2 := 0;
    Startup.lpReserved2 := 0; Startup.hStdInput := 0; Startup.hStdOutput := 0; Startup.hStdError := 0;
    Flags := KrmxCreateSuspended;
    if Attempt = 2 then
      Flags := Flags or KrmxCreateBreakawayFromJob;
    if not KrmxCreateProcess(Exe, Line, 0, 0, False, Flags, 0, 0, Startup, Process) then begin
      if Attempt = 2 then begin
        { Breaking away refused: run it without the job. }
        Attempt := 3;
        continue;
      end;
      Log(Line + ' could not be started: ' + SysErrorMessage(DLLGetLastError));
      exit;
    end;
    if Attempt < 3 then begin
      if not KrmxAssignProcessToJobObject(KrmxJob, Process.hProcess) then begin
        { Never resumed: it has run nothing yet. }
        KrmxTerminateProcess(Process.hProcess, 1);
        KrmxCloseHandle(Process.hProcess);
        KrmxCloseHandle(Process.hThread);
        Attempt := Attempt + 1;
        continue;
      end;
    end else
      Log('no job for ' + Line + ': its children are not followed');
    KrmxResumeThread(Process.hThread);
    KrmxCloseHandle(Process.hThread);
    if KrmxWaitForSingleObject(Process.hProcess, {#KrmxRunSeconds} * 1000) = 0 then begin
      KrmxGetExitCodeProcess(Process.hProcess, ExitCode);
      Result := ExitCode;
    end else
      Result := KrmxStillRunning;
    KrmxCloseHandle(Process.hProcess);
    exit;
  end;
end;

{ Waits until no process of the setup's job is left, at most
  KrmxWaitSeconds. }
procedure KrmxWaitForTheJob;
var
  Accounting: TKrmxJobAccounting;
  Started: DWORD;
begin
  if KrmxJob = 0 then
    exit;
  Started := KrmxGetTickCount;
  while True do begin
    if not KrmxQueryInformationJobObject(KrmxJob, KrmxJobBasicAccountingInformation, Accounting, 48, 0) then begin
      Log('the programs'' processes cannot be counted; not waiting for them');
      exit;
    end;
    if Accounting.ActiveProcesses = 0 then
      exit;
    if KrmxGetTickCount - Started > {#KrmxWaitSeconds} * 1000 then begin
      Log(IntToStr(Accounting.ActiveProcesses) + ' processes the programs started still run after ' +
          '{#KrmxWaitSeconds} s; files they use stay');
      exit;
    end;
    Sleep(100);
  end;
end;

{ Runs one of the two programs from the programs' folder below Root, logs
  "<program> exit code N<note>", and waits for every process it started. }
function KrmxRunProgram(const Root, ProgramName, Arguments, Note: String): Integer;
begin
  Result := KrmxRunInJob(KrmxProgramsFolder(Root) + '\' + ProgramName + '.exe', Arguments);
  Log(ProgramName + ' exit code ' + KrmxResultText(Result) + Note);
  KrmxWaitForTheJob;
end;

{ configure failed: the setup's own uninstaller takes the installation back,
  unconfigure first (its uninstall step below), and the setup ends with
  KrmxFailedExitCode. }
procedure KrmxUndoTheInstallation(const ConfigureResult: Integer);
var
  Arguments, SetupLog: String;
  UninstallerResult: Integer;
begin
  Log('configure failed (' + KrmxResultText(ConfigureResult) + '): undoing the installation');
  Arguments := '/VERYSILENT /SUPPRESSMSGBOXES /NORESTART';
  SetupLog := ExpandConstant('{log}');
  if SetupLog <> '' then
    Arguments := Arguments + ' /LOG="' + SetupLog + '.undo.log"';
  KrmxFailed := True;
  UninstallerResult := KrmxRunInJob(ExpandConstant('{uninstallexe}'), Arguments);
  Log('uninstaller exit code ' + KrmxResultText(UninstallerResult) + ' (undoing the installation)');
  KrmxWaitForTheJob;
  if UninstallerResult = 0 then
    SuppressibleMsgBox('The product could not be registered (configure: ' + KrmxResultText(ConfigureResult) +
      '). The installation was undone.', mbCriticalError, MB_OK, IDOK)
  else
    SuppressibleMsgBox('The product could not be registered (configure: ' + KrmxResultText(ConfigureResult) +
      '), and its uninstaller could not undo the installation (' + KrmxResultText(UninstallerResult) +
      '). Remove it from Programs and Features.', mbCriticalError, MB_OK, IDOK);
end;

<event('CurStepChanged')>
procedure KrmxCurStepChanged(CurStep: TSetupStep);
var
  Earlier: String;
  ConfigureResult: Integer;
begin
  if CurStep = ssInstall then begin
    Earlier := GetPreviousData('KrmxInstallRoot', '');
    if (Earlier <> '') and FileExists(KrmxProgramsFolder(Earlier) + '\unconfigure.exe') then
      KrmxRunProgram(Earlier, 'unconfigure', '-INSTALL', ' (the earlier installation in ' + Earlier + ')');
  end else if CurStep = ssPostInstall then begin
    ConfigureResult := KrmxRunProgram(ExpandConstant('{app}'), 'configure', '', '');
    if ConfigureResult <> 0 then
      KrmxUndoTheInstallation(ConfigureResult);
  end;
end;

{ The install root, kept in this installation's Programs and Features entry
  for a later build (ssInstall above): Inno reads its own record of the
  folder (WizardForm.PrevAppDir) only with UsePreviousAppDir=yes, and this
  value exists only for an installation laid with this include. }
<event('RegisterPreviousData')>
procedure KrmxRegisterPreviousData(PreviousDataKey: Integer);
begin
  SetPreviousData(PreviousDataKey, 'KrmxInstallRoot', ExpandConstant('{app}'));
end;

<event('GetCustomSetupExitCode')>
function KrmxGetCustomSetupExitCode: Integer;
begin
  Result := 0;
  if KrmxFailed then
    Result := {#KrmxFailedExitCode};
end;

<event('CurUninstallStepChanged')>
procedure KrmxCurUninstallStepChanged(CurUninstallStep: TUninstallStep);
begin
  if CurUninstallStep = usUninstall then
    KrmxRunProgram(ExpandConstant('{app}'), 'unconfigure', '-INSTALL', '');
end;
