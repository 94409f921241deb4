[Files]
; Krmx.iss: runs configure and unconfigure from an Inno Setup 6 script
; (Unicode Inno Setup 6.4 or later, with its preprocessor). It opens with a
; section of its own, so that it may follow any section.
;
;   [Setup]  AppId=...  DefaultDirName=...  (Uninstallable=yes, the default)
;   #define KrmxBin "<folder of configure.exe and unconfigure.exe on the build machine>"
;   #include "Krmx.iss"
;   [Files]  ... the product's files (before or after the include) ...
;   [Code]   ... the product's own event functions, which may call
;                KrmxConfigureFailed ...
;
; Place it after [Setup], whose AppId it reads while it is compiled, and
; before the product's [Code]: Pascal knows a function only below its
; definition, so the product's code can call the include's functions only
; from below the include (above it, ISCC stops with "Unknown identifier").
;
; {app} is the install root. The include lays both programs into
; {app}\krmx\setup\x86\bin itself, four folders below the root, where they
; find it from their own path. Its code hooks Inno's steps through event
; attributes (<event('CurStepChanged')> and the like), so the product keeps
; its own CurStepChanged, CurUninstallStepChanged, PrepareToInstall,
; RegisterPreviousData, GetCustomSetupExitCode and any of its other event
; functions.
;
; What it does, step by step:
;   - Before anything is changed (PrepareToInstall), it looks for every
;     earlier installation of the same AppId: the Programs and Features
;     entries {AppId}_is1 per machine (HKLM, both registry views) and per
;     user (HKCU), whatever the install mode of this setup.
;     An earlier installation in this setup's own entry and in this
;     setup's folder is upgraded in place (below). Any other (in another
;     folder, or of the other install mode) is removed through its own
;     uninstaller, silently, in the setup's job and waited for (bounded),
;     before this build lays a file: its uninstaller runs its unconfigure
;     while its files are still its own, and takes its files, its
;     uninstaller and its Programs and Features entry. Left in place, that
;     uninstaller would later run the earlier build's unconfigure, which
;     takes the release's state (the release key, KTR_ROOT182, the COM
;     class, the plug-in) from the new build, and delete the entry the new
;     build shares with it (one AppId, one entry per install mode). The
;     earlier build's own unconfigure alone would not do: it cannot take
;     its files and uninstaller away. An earlier installation per machine
;     that this setup cannot remove (it runs without administrator
;     rights) stops the setup here, before anything is changed, with a
;     message that says why; so does an uninstaller that fails (exit code
;     7, Inno's code for a setup stopped while preparing).
;     An earlier installation per user (HKCU) while this setup is elevated
;     above the user (UAC's full token: an administrator's elevated setup)
;     stops it the same way when the include would run a program of that
;     installation's (its uninstaller, the unconfigure.exe of one that has
;     lost it, or the unconfigure of the upgrade in place below): its record
;     and its folder can be changed by any program of the user without
;     administrator rights, so running what they name would hand those
;     rights on. The message says to remove that installation from Programs
;     and Features first (its uninstaller then runs with the user's own
;     rights), or to run a per-user setup without administrator rights.
;     Inno's ExecAsOriginalUser is no way out: it runs the program with the
;     original user's rights only when Inno relaunched the setup through
;     UAC, and with the setup's own otherwise (a setup started elevated,
;     which the script cannot tell apart); nor does it bound the wait or
;     follow the program's processes. An earlier installation per machine
;     (HKLM, which only administrators can change) is removed as above.
;   - Before the files are laid (ssInstall), on an upgrade in place over an
;     earlier installation laid with this include (its install root is
;     kept in its Programs and Features entry): that installation's
;     unconfigure.exe -INSTALL, from its own folder, while its files are
;     still its own (never for a per-user one while this setup is elevated
;     above the user: that stopped the setup while preparing). unconfigure
;     deletes by what is on disk (the per-version keys by the first line of
;     krmx\version.txt, the start-menu folder by relinfo.xml): run after the
;     new files are laid, it would take the new build's keys and leave the
;     earlier build's for good.
;   - After Inno's installation has finished (ssPostInstall): first the
;     check that this installation has its uninstaller and its Programs and
;     Features entry, whatever Uninstallable and CreateUninstallRegKey
;     evaluated to. Without them nothing could ever run unconfigure, so
;     configure is not run either: the setup says why and ends with
;     KrmxFailedExitCode, its files laid and unregistered (without an
;     uninstaller they cannot be taken back either). Then configure.exe.
;     Its exit code 0 lets the installation succeed. Any other result (1:
;     the release key could not be handed to reg.exe; or configure could not
;     be started; or it still ran after KrmxRunSeconds, when it and every
;     process it started are ended) fails it, and the installation is undone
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
; own failure is undone by the uninstaller. Consequences: the product's
; [Run] entries without the postinstall flag run before configure (Inno runs
; them right after its installation); on an upgrade in place whose configure
; fails, the uninstaller takes the earlier build's files too (Inno keeps no
; copy of the files it replaces, so the earlier build cannot come back); and
; an earlier installation removed while preparing stays removed when the
; new build then fails.
;
; Scope: the programs choose it by their rights. A per-machine setup
; (PrivilegesRequired=admin) runs them as an administrator: the machine's
; environment store and the all-users start menu. A per-user setup
; (PrivilegesRequired=lowest) run by a user who is not an administrator, or
; by one whose rights UAC has filtered, gives the user's store and start
; menu; the machine-wide registrations then fail, as for the other engines.
; An earlier installation's uninstaller runs with this setup's rights, in
; its job, so that the wait covers every process it starts; the setup
; stops instead where those rights would reach a per-user installation's
; program (above). Without UAC (turned off, the built-in Administrator)
; every process of the account has the same rights, and nothing stops.
;
; Nothing is undone that this installation did not configure: unconfigure
; runs for the earlier installation in place only when it was laid with this
; include and has its programs in place, and a failure before configure
; runs nothing of the two programs.
;
; Options, defined before the include:
;   KrmxBin             (required) the build machine's folder of the programs
;   KrmxWaitSeconds     how long to wait for the programs' processes to end
;                       (default 120 s); what still runs then keeps its files
;   KrmxRunSeconds      how long to wait for configure or unconfigure itself
;                       (default 600 s; either returns within seconds); an
;                       uninstaller the include runs (an earlier
;                       installation's, or this one's for an undo) is waited
;                       for KrmxRunSeconds + KrmxWaitSeconds + 120 s
;   KrmxFailedExitCode  the setup's exit code when configure failed and the
;                       installation was undone, or configure was not run
;                       for want of an uninstaller (default 1, the code Inno
;                       itself gives a setup that installed nothing)
;
; Every step logs a line to the setup's log (/LOG, or SetupLogging=yes):
; "configure exit code N", "unconfigure exit code N", "uninstaller exit code
; N (the earlier installation in <folder>)", and the wait. The uninstaller run
; by a failure logs to the setup's log name plus ".undo.log", an earlier
; installation's to the setup's log name plus ".earlier<N>.log".
; The product's code (below the include) may ask KrmxConfigureFailed, from
; ssPostInstall on: True when the product is not configured because
; configure failed (the installation was taken back) or was not run (no
; uninstaller).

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
; The Programs and Features entry's name: the AppId (AppName when there is
; none), as the [Setup] section above the include gives it.
#if SetupSetting("AppId") != ""
  #define KrmxAppId SetupSetting("AppId")
#elif SetupSetting("AppName") != ""
  #define KrmxAppId SetupSetting("AppName")
#else
  #error Include Krmx.iss after the [Setup] section: it reads the AppId there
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
  KrmxUninstallKeys = 'Software\Microsoft\Windows\CurrentVersion\Uninstall\';
  KrmxTokenQuery = 8;
  KrmxTokenElevationType = 18;
  KrmxTokenElevationTypeFull = 2;
  KrmxShareAll = 7;
  KrmxOpenExisting = 3;
  KrmxBackupSemantics = $02000000;
  KrmxInvalidHandle = $FFFFFFFF;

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
  { An earlier installation of this AppId, as its Programs and Features
    entry records it. }
  TKrmxEarlier = record
    Entry: String;         { where the entry is, for the log and the messages }
    PerMachine: Boolean;   { in HKLM: its removal needs administrator rights }
    OwnEntry: Boolean;     { the entry this setup writes (its install mode and view) }
    Folder: String;        { its install root (Inno's "Inno Setup: App Path") }
    Uninstaller: String;   { its unins???.exe }
    LaidWithInclude: Boolean;
  end;
  TKrmxEarlierList = array of TKrmxEarlier;
  { BY_HANDLE_FILE_INFORMATION: the attributes, three times, the volume's
    serial number, the size, the links and the file index. }
  TKrmxFileInformation = record
    Attributes, Created1, Created2, Accessed1, Accessed2, Written1, Written2: DWORD;
    VolumeSerial, SizeHigh, SizeLow, Links, IndexHigh, IndexLow: DWORD;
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
function KrmxTerminateJobObject(Job: THandle; ExitCode: UINT): BOOL;
  external 'TerminateJobObject@kernel32.dll stdcall';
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
function KrmxGetCurrentProcess: THandle;
  external 'GetCurrentProcess@kernel32.dll stdcall';
function KrmxOpenProcessToken(Process: THandle; DesiredAccess: DWORD; var Token: THandle): BOOL;
  external 'OpenProcessToken@advapi32.dll stdcall';
function KrmxGetTokenInformation(Token: THandle; InformationClass: Integer; var Information: DWORD;
  InformationLength: DWORD; var ReturnLength: DWORD): BOOL;
  external 'GetTokenInformation@advapi32.dll stdcall';
function KrmxCreateFile(FileName: String; DesiredAccess, ShareMode: DWORD; SecurityAttributes: THandle;
  CreationDisposition, FlagsAndAttributes: DWORD; TemplateFile: THandle): THandle;
  external 'CreateFileW@kernel32.dll stdcall';
function KrmxGetFileInformationByHandle(Handle: THandle; var Information: TKrmxFileInformation): BOOL;
  external 'GetFileInformationByHandle@kernel32.dll stdcall';

var
  { The job holding every process the programs started; 0 until the first
    run, and again once it was ended. }
  KrmxJob: THandle;
  { True once the product is not configured for a failure of the include's:
    the setup ends with KrmxFailedExitCode. }
  KrmxFailed: Boolean;
  { The earlier installation upgraded in place, whose unconfigure runs at
    ssInstall; empty when there is none. }
  KrmxInPlaceRoot: String;

{ An uninstaller the include runs runs unconfigure and waits for its
  processes, then removes the files: its limit covers both of the include's
  own and Inno's removal. }
function KrmxUninstallerSeconds: Integer;
begin
  Result := {#KrmxRunSeconds} + {#KrmxWaitSeconds} + 120;
end;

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

{ For the product's own code, below the include, from ssPostInstall on:
  whether the product is not configured because configure failed (the
  include took the installation back) or could not be run (no
  uninstaller). }
function KrmxConfigureFailed: Boolean;
begin
  Result := KrmxFailed;
end;

{ The name of this AppId's Programs and Features entry, below the
  Uninstall key of each hive. }
function KrmxEntryName: String;
begin
  Result := KrmxUninstallKeys + ExpandConstant('{#KrmxAppId}') + '_is1';
end;

{ Starts the program in the setup's job and waits for the program itself
  (not its children): its exit code, KrmxNotStarted, or KrmxStillRunning
  after Seconds, when with EndOnTimeout it is ended, and with it
  every process of the job (KrmxEndTheJob below). Attempt 1: suspended,
  then into the job (nested in the setup's own job, if any). Attempt 2: the
  same, breaking away from the setup's job (Windows 7 has no nested jobs).
  Attempt 3: without the job. }
function KrmxRunInJob(const Exe, Arguments: String; const Seconds: Integer; const EndOnTimeout: Boolean): Integer;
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
    if KrmxWaitForSingleObject(Process.hProcess, Seconds * 1000) = 0 then begin
      KrmxGetExitCodeProcess(Process.hProcess, ExitCode);
      Result := ExitCode;
    end else begin
      Result := KrmxStillRunning;
      { Outside the job (attempt 3) only the program itself can be reached. }
      if EndOnTimeout then
        KrmxTerminateProcess(Process.hProcess, 1);
    end;
    KrmxCloseHandle(Process.hProcess);
    exit;
  end;
end;

{ Waits until no process of the setup's job is left, at most
  KrmxWaitSeconds; when some still run then, logs how many and WhatThen. }
procedure KrmxWaitForTheJob(const WhatThen: String);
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
          '{#KrmxWaitSeconds} s; ' + WhatThen);
      exit;
    end;
    Sleep(100);
  end;
end;

{ Ends every process of the setup's job, waits (bounded) until they are
  gone, and closes the job: the next program run gets a new one. }
procedure KrmxEndTheJob;
begin
  if KrmxJob = 0 then
    exit;
  KrmxTerminateJobObject(KrmxJob, 1);
  KrmxWaitForTheJob('they could not be ended');
  KrmxCloseHandle(KrmxJob);
  KrmxJob := 0;
end;

{ Runs one of the two programs from the programs' folder below Root, logs
  "<program> exit code N<note>", and waits for every process it started. }
function KrmxRunProgram(const Root, ProgramName, Arguments, Note: String; const EndOnTimeout: Boolean): Integer;
begin
  Result := KrmxRunInJob(KrmxProgramsFolder(Root) + '\' + ProgramName + '.exe', Arguments, {#KrmxRunSeconds}, EndOnTimeout);
  if (Result = KrmxStillRunning) and EndOnTimeout then begin
    Log(ProgramName + ' still ran after {#KrmxRunSeconds} s: it and the processes it started are ended');
    KrmxEndTheJob;
  end;
  Log(ProgramName + ' exit code ' + KrmxResultText(Result) + Note);
  KrmxWaitForTheJob('files they use stay');
end;

{ The log an uninstaller run by the include writes: the setup's log name
  plus Suffix; nothing when the setup keeps no log. }
function KrmxUninstallerArguments(const Suffix: String): String;
var
  SetupLog: String;
begin
  Result := '/VERYSILENT /SUPPRESSMSGBOXES /NORESTART';
  SetupLog := ExpandConstant('{log}');
  if SetupLog <> '' then
    Result := Result + ' /LOG="' + SetupLog + Suffix + '"';
end;

{ The folder Path names, as the file system knows it whatever the road
  to it (a junction or a symbolic link on the way is followed): its
  volume's serial number and its file index; '' when it cannot be opened. }
function KrmxFolderIdentity(const Path: String): String;
var
  Handle: THandle;
  Information: TKrmxFileInformation;
begin
  Result := '';
  Handle := KrmxCreateFile(Path, 0, KrmxShareAll, 0, KrmxOpenExisting, KrmxBackupSemantics, 0);
  if (Handle = 0) or (Handle = KrmxInvalidHandle) then
    exit;
  if KrmxGetFileInformationByHandle(Handle, Information) then
    Result := IntToStr(Information.VolumeSerial) + ':' + IntToStr(Information.IndexHigh) + ':' +
      IntToStr(Information.IndexLow);
  KrmxCloseHandle(Handle);
end;

{ Whether two paths name the same folder: by their full names, whatever
  the letter case and a trailing backslash, by their short names, or,
  reached through a junction or a symbolic link, by the folder itself. }
function KrmxSameFolder(const A, B: String): Boolean;
var
  ShortA, ShortB, IdentityA: String;
begin
  Result := CompareText(RemoveBackslashUnlessRoot(ExpandFileName(A)), RemoveBackslashUnlessRoot(ExpandFileName(B))) = 0;
  if not Result and DirExists(A) and DirExists(B) then begin
    ShortA := GetShortName(RemoveBackslashUnlessRoot(A));
    ShortB := GetShortName(RemoveBackslashUnlessRoot(B));
    Result := (ShortA <> '') and (CompareText(ShortA, ShortB) = 0);
    if not Result then begin
      IdentityA := KrmxFolderIdentity(A);
      Result := (IdentityA <> '') and (IdentityA = KrmxFolderIdentity(B));
    end;
  end;
end;

{ Adds the earlier installation that the entry in RootKey records, if any. }
procedure KrmxAddEarlier(var Found: TKrmxEarlierList; const RootKey: Integer; const Entry: String;
  const PerMachine, OwnEntry: Boolean);
var
  Earlier: TKrmxEarlier;
  Marker: String;
begin
  if not RegQueryStringValue(RootKey, KrmxEntryName, 'Inno Setup: App Path', Earlier.Folder) or
     (Earlier.Folder = '') then
    exit;
  Earlier.Entry := Entry;
  Earlier.PerMachine := PerMachine;
  Earlier.OwnEntry := OwnEntry;
  Earlier.Uninstaller := '';
  if RegQueryStringValue(RootKey, KrmxEntryName, 'UninstallString', Earlier.Uninstaller) then
    Earlier.Uninstaller := RemoveQuotes(Earlier.Uninstaller);
  Earlier.LaidWithInclude := RegQueryStringValue(RootKey, KrmxEntryName, 'Inno Setup CodeFile: KrmxInstallRoot', Marker);
  SetArrayLength(Found, GetArrayLength(Found) + 1);
  Found[GetArrayLength(Found) - 1] := Earlier;
end;

{ Every earlier installation of this AppId: per machine in either registry
  view, per user (HKCU's Uninstall key is one for both views). The entry
  this setup writes is the one of its install mode, in the view of its
  bitness. }
procedure KrmxFindEarlier(var Found: TKrmxEarlierList);
var
  Own64: Boolean;
begin
  SetArrayLength(Found, 0);
  Own64 := Is64BitInstallMode;
  KrmxAddEarlier(Found, HKLM32, 'HKEY_LOCAL_MACHINE (32-bit)', True, IsAdminInstallMode and not Own64);
  if IsWin64 then
    KrmxAddEarlier(Found, HKLM64, 'HKEY_LOCAL_MACHINE (64-bit)', True, IsAdminInstallMode and Own64);
  KrmxAddEarlier(Found, HKCU, 'HKEY_CURRENT_USER', False, not IsAdminInstallMode);
end;

{ Whether this setup holds administrator rights that the user's other
  processes lack: elevated through UAC, the full half of a split token. A
  record per user (HKCU) and a folder in the user's profile can then be
  changed by any program of the user that runs without those rights. Without
  UAC (turned off, the built-in Administrator, a service account) every
  process of the account has the setup's rights, and a setup without
  administrator rights has nothing to hand on. }
function KrmxElevatedAboveTheUser: Boolean;
var
  Token: THandle;
  ElevationType, Length: DWORD;
begin
  Result := False;
  if not IsAdmin then
    exit;
  if not KrmxOpenProcessToken(KrmxGetCurrentProcess, KrmxTokenQuery, Token) then
    exit;
  ElevationType := 0;
  if KrmxGetTokenInformation(Token, KrmxTokenElevationType, ElevationType, 4, Length) then
    Result := ElevationType = KrmxTokenElevationTypeFull;
  KrmxCloseHandle(Token);
end;

{ The program the include would run for an earlier installation: its
  uninstaller to remove it (not InPlace), else its unconfigure.exe when it
  was laid with this include; '' when it has neither. }
function KrmxEarlierProgram(const Earlier: TKrmxEarlier; const InPlace: Boolean): String;
begin
  Result := '';
  if not InPlace and (Earlier.Uninstaller <> '') and FileExists(Earlier.Uninstaller) then
    Result := Earlier.Uninstaller
  else if Earlier.LaidWithInclude and FileExists(KrmxProgramsFolder(Earlier.Folder) + '\unconfigure.exe') then
    Result := KrmxProgramsFolder(Earlier.Folder) + '\unconfigure.exe';
end;

{ Why this setup stops rather than run a program (Exe) for an earlier installation
  per user while it is elevated above the user: '' when it need not stop. }
function KrmxPerUserProgramRefused(const Earlier: TKrmxEarlier; const Exe: String): String;
begin
  Result := '';
  if Earlier.PerMachine or (Exe = '') or not KrmxElevatedAboveTheUser then
    exit;
  Result := 'An earlier installation of this product for the current user only is in ' + Earlier.Folder +
    '. This setup runs with administrator rights and does not run ' + Exe + ', which that ' +
    'installation''s record names: any program of the user may have put it there without those rights. ' +
    'Nothing was changed: ';
  if not IsAdminInstallMode then
    Result := Result + 'run this setup without administrator rights, or ';
  if Exe = Earlier.Uninstaller then
    Result := Result + 'remove the earlier installation from Programs and Features first (its uninstaller ' +
      'then runs with the user''s own rights), then run this setup again.'
  else
    Result := Result + 'undo the earlier installation first without administrator rights ("' + Exe +
      '" -INSTALL), delete its folder, then run this setup again.';
end;

{ Removes an earlier installation in another folder or install mode
  through its own uninstaller, in the setup's job and waited for. '' when
  it is gone; else why not. }
function KrmxRemoveEarlier(const Earlier: TKrmxEarlier; const Index: Integer): String;
var
  Exe: String;
  UninstallerResult: Integer;
begin
  Result := '';
  Exe := KrmxEarlierProgram(Earlier, False);
  if (Exe = '') or (Exe <> Earlier.Uninstaller) then begin
    { Without its uninstaller nothing of it can run later either; its
      programs, if they are there, still undo its registration. }
    Log('the earlier installation in ' + Earlier.Folder + ' (' + Earlier.Entry + ') has no uninstaller: ' +
        'nothing of it can run any more');
    if Exe <> '' then
      KrmxRunProgram(Earlier.Folder, 'unconfigure', '-INSTALL', ' (the earlier installation in ' + Earlier.Folder + ')', False);
    exit;
  end;
  UninstallerResult := KrmxRunInJob(Earlier.Uninstaller, KrmxUninstallerArguments('.earlier' + IntToStr(Index) + '.log'),
    KrmxUninstallerSeconds, False);
  Log('uninstaller exit code ' + KrmxResultText(UninstallerResult) + ' (the earlier installation in ' +
      Earlier.Folder + ', ' + Earlier.Entry + ')');
  KrmxWaitForTheJob('files they use stay');
  if UninstallerResult <> 0 then
    Result := 'The earlier installation of this product in ' + Earlier.Folder + ' could not be removed (its uninstaller: ' +
      KrmxResultText(UninstallerResult) + '). This build was not installed: remove the earlier installation ' +
      'from Programs and Features, then run this setup again.';
end;

{ Before anything is changed: an earlier installation in another folder or
  install mode is removed; one per machine that this setup cannot remove
  stops it first, and so does one per user whose program this setup would
  run elevated above the user. The earlier installation upgraded in place
  is kept for ssInstall. }
<event('PrepareToInstall')>
function KrmxPrepareToInstall(var NeedsRestart: Boolean): String;
var
  Found: TKrmxEarlierList;
  InPlace: array of Boolean;
  Index: Integer;
  App: String;
begin
  Result := '';
  KrmxInPlaceRoot := '';
  App := ExpandConstant('{app}');
  KrmxFindEarlier(Found);
  SetArrayLength(InPlace, GetArrayLength(Found));
  for Index := 0 to GetArrayLength(Found) - 1 do begin
    InPlace[Index] := Found[Index].OwnEntry and KrmxSameFolder(Found[Index].Folder, App);
    if not InPlace[Index] and Found[Index].PerMachine and not IsAdmin then
      Result := 'An earlier installation of this product for all users is in ' + Found[Index].Folder +
        '. This setup runs without administrator rights, so it can neither remove that installation nor undo ' +
        'its registration, which would then stay behind the new one. Nothing was changed: run this setup as ' +
        'an administrator, or remove the earlier installation from Programs and Features first.'
    else
      Result := KrmxPerUserProgramRefused(Found[Index], KrmxEarlierProgram(Found[Index], InPlace[Index]));
    if Result <> '' then begin
      Log(Result);
      exit;
    end;
  end;
  for Index := 0 to GetArrayLength(Found) - 1 do
    if not Found[Index].PerMachine and KrmxElevatedAboveTheUser then
      { It had no program to run above: none that has appeared since runs. }
      Log('the earlier installation in ' + Found[Index].Folder + ' (' + Found[Index].Entry + ') has no program ' +
          'this setup runs: nothing of it is run')
    else if InPlace[Index] then begin
      if Found[Index].LaidWithInclude then
        KrmxInPlaceRoot := Found[Index].Folder;
    end else begin
      Result := KrmxRemoveEarlier(Found[Index], Index);
      if Result <> '' then begin
        Log(Result);
        exit;
      end;
    end;
end;

{ Whether this installation can be undone: '' when its uninstaller and its
  Programs and Features entry (naming that uninstaller) are there; else
  what is missing. Uninstallable and CreateUninstallRegKey may be
  expressions, so this is asked of the installation itself. }
function KrmxMissingUninstaller: String;
var
  Uninstaller, Recorded: String;
begin
  Result := '';
  Uninstaller := ExpandConstant('{uninstallexe}');
  if (Uninstaller = '') or not FileExists(Uninstaller) then
    Result := 'this setup made no uninstaller (see its Uninstallable setting)'
  else if not RegQueryStringValue(HKA, KrmxEntryName, 'UninstallString', Recorded) or
          (CompareText(RemoveQuotes(Recorded), Uninstaller) <> 0) then
    Result := 'this setup made no Programs and Features entry for its uninstaller (see its CreateUninstallRegKey setting)';
end;

{ configure failed: what it started and still runs is ended, and the
  setup's own uninstaller takes the installation back, unconfigure first
  (its uninstall step below); the setup ends with KrmxFailedExitCode. }
procedure KrmxUndoTheInstallation(const ConfigureResult: Integer);
var
  UninstallerResult: Integer;
begin
  Log('configure failed (' + KrmxResultText(ConfigureResult) + '): undoing the installation');
  KrmxFailed := True;
  { A registration landing after the undo's unconfigure would stay for good. }
  KrmxEndTheJob;
  UninstallerResult := KrmxRunInJob(ExpandConstant('{uninstallexe}'), KrmxUninstallerArguments('.undo.log'),
    KrmxUninstallerSeconds, False);
  Log('uninstaller exit code ' + KrmxResultText(UninstallerResult) + ' (undoing the installation)');
  KrmxWaitForTheJob('files they use stay');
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
  ConfigureResult: Integer;
  Missing: String;
begin
  if CurStep = ssInstall then begin
    if (KrmxInPlaceRoot <> '') and FileExists(KrmxProgramsFolder(KrmxInPlaceRoot) + '\unconfigure.exe') then
      KrmxRunProgram(KrmxInPlaceRoot, 'unconfigure', '-INSTALL', ' (the earlier installation in ' + KrmxInPlaceRoot + ')', False);
  end else if CurStep = ssPostInstall then begin
    Missing := KrmxMissingUninstaller;
    if Missing <> '' then begin
      KrmxFailed := True;
      Log('configure not run: ' + Missing);
      SuppressibleMsgBox('The product was not registered: ' + Missing + ', and without it nothing could ever ' +
        'undo the registration. Its files are installed but not registered; build the setup with an uninstaller.',
        mbCriticalError, MB_OK, IDOK);
      exit;
    end;
    ConfigureResult := KrmxRunProgram(ExpandConstant('{app}'), 'configure', '', '', True);
    if ConfigureResult <> 0 then
      KrmxUndoTheInstallation(ConfigureResult);
  end;
end;

{ The install root, kept in this installation's Programs and Features entry
  for a later build (PrepareToInstall above): its presence says that the
  installation was laid with this include, so that its unconfigure may run
  on an upgrade in place. }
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
    KrmxRunProgram(ExpandConstant('{app}'), 'unconfigure', '-INSTALL', '', False);
end;
