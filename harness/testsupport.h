// What the tests, the demo and the benchmark share: running a program with
// its whole tree of children awaited, reading the registry's 64-bit view,
// laying the sample installation, and reading what the stand-in tools
// recorded.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ktr {

std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// Files and folders.
bool Exists(const std::wstring& path);
std::string ReadBytes(const std::wstring& path);
// The lines of a UTF-8 text file (a trace, a record, an engine's log), each
// line end (LF or CR LF) dropped.
std::vector<std::wstring> FileLines(const std::wstring& path);
void WriteBytes(const std::wstring& path, const std::string& bytes);
// A file of that many zero bytes that takes no disk (its end is set past
// nothing written). False when it could not be made.
bool MakeSparseFile(const std::wstring& path, long long bytes);
// Calls `visit` with what the folder lists for each entry whose name matches
// the pattern, "." and ".." left out; a folder that lists nothing (or is not
// there) calls it for none. Every walk of a folder's entries goes through it.
void ForEachEntry(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit,
                  const wchar_t* pattern = L"*");
void CopyTree(const std::wstring& from, const std::wstring& to);
// Removes the folder and all it holds; a link (reparse point) found on the
// way is removed itself, never what it leads to.
void RemoveTree(const std::wstring& path);
// A symbolic link of the host at `link` to `target` (a folder, a file, or
// nothing: a link that leads nowhere or to itself); false when none was
// made. Windows programs here see a link to a folder as a reparse point, a
// link to a file as that file, and one that leads nowhere as nothing.
// RemoveLink removes the link alone, whatever it leads to; RemoveTree
// knows only links to folders, so a test removes its other links itself.
bool MakeLink(const std::wstring& target, const std::wstring& link);
void RemoveLink(const std::wstring& link);
// A symbolic link of the host to a file, which Windows programs here do not
// see as a reparse point: it is followed as if it were the file. Removed by
// RemoveFileLink, which takes only a link and waits until it is gone.
bool MakeFileLink(const std::wstring& target, const std::wstring& link);
void RemoveFileLink(const std::wstring& link);
// Sets or clears the host's immutable attribute of a folder (chattr; the
// tests run as root, whom a folder's permissions do not stop): nothing in it
// can then be added, removed or renamed, though Wine accepts a deletion
// there and only fails to complete it at the last close, as it does below
// a folder mounted over. False when the folder is not as asked afterwards
// (another user, a file system without the attribute).
bool SetImmutable(const std::wstring& folder, bool immutable);
std::vector<std::wstring> ListFiles(const std::wstring& folder);
// Every file and folder below the folder, folders with a trailing
// backslash, relative to it and sorted; a link is listed, not entered.
std::vector<std::wstring> ListTree(const std::wstring& folder);
// A fresh, empty folder C:\KtrTest\<name>.
std::wstring ScratchFolder(const std::wstring& name);
// The folder of this test executable.
std::wstring ModuleFolder();

// Environment of this process.
std::optional<std::wstring> GetEnv(const wchar_t* name);
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const wchar_t* value);  // null value unsets
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

// The registry, 64-bit view.
struct RegValue {
  DWORD type = 0;
  std::vector<BYTE> data;
  std::wstring Text() const;  // up to the first NUL
  DWORD Dword() const;
};
std::optional<RegValue> ReadValue(HKEY root, const std::wstring& subkey, const wchar_t* name);
bool KeyExists(HKEY root, const std::wstring& subkey);
void SetString(HKEY root, const std::wstring& subkey, const wchar_t* name, const std::wstring& value);
void DeleteKeyTree(HKEY root, const std::wstring& subkey);
void DeleteValue(HKEY root, const std::wstring& subkey, const wchar_t* name);

// Runs the command line in a job object and waits (at most timeoutMs) until
// every process of its tree has ended. Environment changes apply to the
// child only; a null value removes the variable. With a token the child runs
// under it.
using EnvChanges = std::vector<std::pair<std::wstring, std::optional<std::wstring>>>;
struct RunResult {
  bool started = false;
  bool treeEnded = false;
  DWORD exitCode = 0;
  double returnedSeconds = 0;   // until the program itself returned
  double treeEndedSeconds = 0;  // until its last child had ended
  ULONGLONG startedAt = 0;      // local time (FILETIME units) when the clock of both figures began
  std::vector<std::wstring> stillRunning;  // on time-out: "<pid> <image>" of each process left
};
RunResult RunTree(const std::wstring& commandLine, const EnvChanges& env = {}, DWORD timeoutMs = 180000,
                  HANDLE token = nullptr);
// The processes a run left, one an indented line, for a failure message.
std::string StillRunningText(const RunResult& run);

// A token of this user with the Administrators group for denial only: a
// user who is not an administrator. The caller closes it.
HANDLE CreateNonAdminToken();

// The sample installation, laid below C:\KtrTest\<case>.
struct Installation {
  std::wstring caseFolder;
  std::wstring root;         // the install root, whose name holds a blank
  std::wstring product;      // root\krmx
  std::wstring binFolder;    // four folders below the root
  std::wstring configure;    // binFolder\configure.exe
  std::wstring unconfigure;  // binFolder\unconfigure.exe
  std::wstring netfx;        // folder of the stand-in RegAsm.exe
  std::wstring trace;        // trace file the runs append to
};
Installation LayInstallation(const std::wstring& caseName, const std::wstring& rootFolder = L"");
// Where the sample's packages install it (the root below the 32-bit Program
// Files folder), with the stand-in RegAsm.exe and the trace below
// C:\KtrTest\<case>; nothing of the installation itself is laid.
Installation PackagedInstallation(const std::wstring& caseName);
std::wstring SampleFolder();

// Points the .NET Framework 4 setup key (Client or Full) at a folder.
void SetNetFrameworkKey(const wchar_t* which, const std::optional<std::wstring>& installPath);

// The command lines the recorder stand-in recorded in folder\records for
// one tool, oldest first by file time.
std::vector<std::wstring> Recorded(const std::wstring& toolFolder, const std::wstring& exeName);

// The trace's event texts (what follows "] " on each line).
std::vector<std::wstring> TraceEvents(const std::wstring& traceFile);
// The text an event's <U+XXXX> escapes stand for, each turned back into its
// character. False when the event holds a "<" that begins no escape, which
// the trace never writes and a reader could not tell from the text's own;
// *text then keeps that "<" as it stands.
bool UnescapeTrace(const std::wstring& escaped, std::wstring* text);

// Folders that the programs use.
std::wstring CommonProgramsFolder();
std::wstring UserProgramsFolder();
// The system's own Windows folder (GetSystemWindowsDirectoryW), which the
// programs start reg.exe and regsvr32.exe from whatever WinDir says.
std::wstring WindowsFolder();
std::wstring FontsFolder();

// Takes <Windows folder>\system32\<name>, as a 32-bit program sees it, out
// of this test's own prefix copy while the object lives (a copy waits
// aside), so that the tool is missing as on a broken system; then puts it
// back. Hidden() says whether it could be taken out.
class HiddenSystemTool {
 public:
  explicit HiddenSystemTool(const wchar_t* name);
  ~HiddenSystemTool();
  HiddenSystemTool(const HiddenSystemTool&) = delete;
  HiddenSystemTool& operator=(const HiddenSystemTool&) = delete;
  bool Hidden() const { return hidden_; }

 private:
  std::wstring tool_;
  std::wstring aside_;
  bool hidden_ = false;
};

// The properties of a saved shortcut, read back through IShellLinkW, and
// the show command from the file itself.
struct ShortcutInfo {
  bool loaded = false;
  std::wstring target, arguments, workingDirectory, description, iconFile;
  int iconIndex = -1;
  DWORD showCommand = 0;
};
ShortcutInfo ReadShortcut(const std::wstring& path);

}  // namespace ktr

namespace ktr {

// Puts this test process into a job object (once), so that the children it
// starts through the code under test can be awaited; then waits, at most
// timeoutMs, until none of them is left. False on time-out.
bool WaitForOwnChildren(DWORD timeoutMs = 60000);
void JoinOwnJob();

// The staged helper programs: sleeper.exe and rootprobe.exe.
std::wstring SampleTool(const wchar_t* name);

}  // namespace ktr
