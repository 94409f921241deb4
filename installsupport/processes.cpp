#include "processes.h"

#include "handles.h"
#include "trace.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <cwchar>

namespace {

STARTUPINFOW HiddenStartup() {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  return startup;
}

void TraceStart(const wchar_t* commandLine, BOOL created, DWORD error) {
  if (!TraceEnabled()) return;
  TraceEvent(std::wstring(L"start ") + (created == TRUE ? L"created: " : L"NOT created (error " +
                                        std::to_wstring(error) + L"): ") + commandLine);
}

// The two handles CreateProcessW gives a created child, owned from the
// moment it returns.
struct ChildHandles {
  UniqueHandle process;
  UniqueHandle thread;
};

// Closes the thread handle, then the process handle, the launchers' order,
// with the result of closing the process handle.
int CloseChild(ChildHandles* child) {
  child->thread.reset();
  return CloseHandle(child->process.release());
}

// Every start of the library: CreateProcessW with the line traced, and a
// line longer than Windows lets a command line be refused before the call,
// as Windows refuses it (Wine would start it, and what the child received
// would differ between the two).
BOOL CreateTracedProcess(const wchar_t* application, wchar_t* commandLine, BOOL inheritHandles, DWORD flags,
                         STARTUPINFOW* startup, ChildHandles* child) {
  // Traced as given, before CreateProcessW, which may write into the line.
  std::wstring line = TraceEnabled() && commandLine != nullptr ? std::wstring(commandLine) : std::wstring();
  BOOL created = FALSE;
  DWORD error = 0;
  if (commandLine != nullptr && std::wcslen(commandLine) > kLongestCommandLine) {
    error = ERROR_FILENAME_EXCED_RANGE;
  } else {
    PROCESS_INFORMATION handles = {};
    created = CreateProcessW(application, commandLine, nullptr, nullptr, inheritHandles, flags, nullptr, nullptr,
                             startup, &handles);
    error = created == TRUE ? 0 : GetLastError();
    if (created == TRUE) {
      child->process.reset(handles.hProcess);
      child->thread.reset(handles.hThread);
    }
  }
  TraceStart(line.c_str(), created, error);
  SetLastError(error);
  return created;
}

// The shell composes the command line itself, at least the quoted file, a
// blank and the parameters (for a document, its program's line holds the
// file too): when those alone are longer than Windows lets a command line
// be, the launch is refused before ShellExecuteExW, as CreateProcessW
// refuses such a line, with error 206.
bool FitsACommandLine(const wchar_t* file, const wchar_t* parameters) {
  size_t length = std::wcslen(file) + 2 + (parameters != nullptr ? 1 + std::wcslen(parameters) : 0);
  if (length <= kLongestCommandLine) return true;
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

// The access mask of the older system headers, which a process of the same
// user can always be opened with.
constexpr DWORD kProcessAllAccessClassic = 0x1F0FFF;

}  // namespace

int LaunchHiddenDetached(wchar_t* commandLine) {
  STARTUPINFOW startup = HiddenStartup();
  ChildHandles child;
  BOOL created = CreateTracedProcess(nullptr, commandLine, TRUE, CREATE_NEW_PROCESS_GROUP, &startup, &child);
  if (created != TRUE) return created - 1;
  return CloseChild(&child);
}

Outcome StartDetached(std::wstring commandLine) {
  // CreateProcessW may write into the line, so it gets a buffer of its own.
  bool created = LaunchHiddenDetached(&commandLine[0]) != -1;
  return OutcomeOf(created, created ? ERROR_SUCCESS : GetLastError());
}

int LaunchHiddenAndWait(wchar_t* commandLine) {
  STARTUPINFOW startup = HiddenStartup();
  ChildHandles child;
  BOOL created = CreateTracedProcess(nullptr, commandLine, TRUE, 0, &startup, &child);
  if (created != TRUE) return created - 1;
  WaitForSingleObject(child.process.get(), INFINITE);
  return CloseChild(&child);
}

int ShellRunAndWait(const wchar_t* file, const wchar_t* parameters, WORD showCommand) {
  if (!FitsACommandLine(file, parameters)) return 0;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = showCommand;
  BOOL launched = ShellExecuteExW(&info);
  if (!launched) return 0;
  if (info.hProcess != nullptr) {
    UniqueHandle process(info.hProcess);
    WaitForSingleObject(process.get(), INFINITE);
  }
  return launched;
}

int ShellOpen(const wchar_t* file, const wchar_t* parameters, WORD showCommand) {
  if (!FitsACommandLine(file, parameters)) return 0;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.lpVerb = L"open";
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = showCommand;
  return ShellExecuteExW(&info);
}

int RunWithTimeout(const wchar_t* application, wchar_t* commandLine, WORD showCommand,
                   int noWait) {
  wchar_t desktop[] = L"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = showCommand;
  startup.lpDesktop = desktop;
  ChildHandles child;
  BOOL created = CreateTracedProcess(application, commandLine, FALSE, NORMAL_PRIORITY_CLASS, &startup, &child);
  if (!created) return 0;
  if (noWait == 1) return 0;

  // The reading is taken before the sleep, so a child that ends at once
  // still costs one second, and the 30th poll ends the child whatever it read.
  for (int polls = 1;; ++polls) {
    DWORD exitCode = 0;
    GetExitCodeProcess(child.process.get(), &exitCode);
    Sleep(1000);
    if (polls > 29) {
      TerminateProcess(child.process.get(), 0);
      break;
    }
    if (exitCode != STILL_ACTIVE) break;
  }
  // This one closes the process handle first, then the thread's.
  child.process.reset();
  child.thread.reset();
  return 0;
}

int TerminateProcessesByName(const wchar_t* namePart) {
  if (namePart == nullptr || namePart[0] == L'\0') return 0;
  int result = 1;
  DWORD self = GetCurrentProcessId();
  UniqueHandle snapshot = AdoptHandle(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return 0;

  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) continue;
    if (std::wcsstr(entry.szExeFile, namePart) == nullptr) continue;
    UniqueHandle process(OpenProcess(kProcessAllAccessClassic, FALSE, entry.th32ProcessID));
    if (!process) continue;
    result *= TerminateProcess(process.get(), 0) ? 1 : 0;
  }
  return result;
}

std::wstring EscapeQuotedArgument(const wchar_t* text) {
  std::wstring out;
  size_t backslashes = 0;
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    if (*c == L'\\') {
      ++backslashes;
      continue;
    }
    if (*c == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
      out.push_back(L'"');
    } else {
      out.append(backslashes, L'\\');
      out.push_back(*c);
    }
    backslashes = 0;
  }
  // Backslashes before the closing quote are doubled so that it still closes.
  out.append(backslashes * 2, L'\\');
  return out;
}
