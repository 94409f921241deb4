#include "testsupport.h"

#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>

namespace ktr {

std::wstring Widen(const std::string& text) {
  if (text.empty()) return std::wstring();
  int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], count);
  return out;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                  nullptr, nullptr);
  std::string out(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], count, nullptr,
                      nullptr);
  return out;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadBytes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  while (ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read > 0) bytes.append(chunk, read);
  CloseHandle(file);
  return bytes;
}

void WriteBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

bool MakeSparseFile(const std::wstring& path, long long bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  size.QuadPart = bytes;
  bool made = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return made;
}

void ForEachEntry(const std::wstring& folder, const std::function<void(const WIN32_FIND_DATAW&)>& visit,
                  const wchar_t* pattern) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) visit(found);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void CopyTree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  ForEachEntry(from, [&](const WIN32_FIND_DATAW& found) {
    const std::wstring name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CopyTree(from + L"\\" + name, to + L"\\" + name);
    } else {
      CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
    }
  });
}

namespace {

// Starts a program of the host (Wine starts ELF executables as they are).
// The handle Wine gives back may end before the host program does, so
// callers wait for the program's effect.
bool RunHostProgram(std::wstring commandLine) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  WaitForSingleObject(process.hProcess, 60000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The host's name of a Windows path, in double quotes: Wine splits a host
// program's command line by the Windows rules (the tests' paths hold no
// quote).
std::wstring HostPath(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (toUnix == nullptr) return L"";
  char* name = toUnix(path.c_str());
  if (name == nullptr) return L"";
  std::wstring host = L"\"" + Widen(name) + L"\"";
  HeapFree(GetProcessHeap(), 0, name);
  return host;
}

bool IsLink(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Runs a host shell command on the host paths $1 and $2 and waits, at most
// 60 s, for the marker file ($3) that it writes when it is done: Wine shows
// a link to a file as that file and a link that leads nowhere as nothing,
// so the link itself cannot tell when it was made or removed.
bool RunHostCommand(const std::wstring& command, const std::wstring& first, const std::wstring& second,
                    const std::wstring& marker) {
  std::wstring hostMarker = HostPath(marker);
  if (first.empty() || second.empty() || hostMarker.empty()) return false;
  DeleteFileW(marker.c_str());
  std::wstring line = L"/bin/sh -c \"" + command + L" && : > \\\"$3\\\"\" sh " + first + L" " + second + L" " + hostMarker;
  if (!RunHostProgram(line)) return false;
  for (int waited = 0; waited < 60000 && !Exists(marker); waited += 10) Sleep(10);
  bool done = Exists(marker);
  DeleteFileW(marker.c_str());
  return done;
}

}  // namespace

bool MakeLink(const std::wstring& target, const std::wstring& link) {
  return RunHostCommand(L"ln -s \\\"$1\\\" \\\"$2\\\"", HostPath(target), HostPath(link), link + L".ktrlink");
}

bool MakeFileLink(const std::wstring& target, const std::wstring& link) {
  std::wstring from = HostPath(target), to = HostPath(link);
  if (from.empty() || to.empty()) return false;
  if (!RunHostProgram(L"/bin/ln -s " + from + L" " + to)) return false;
  for (int waited = 0; waited < 60000 && !Exists(link); waited += 10) Sleep(10);
  return Exists(link);
}

void RemoveFileLink(const std::wstring& link) {
  std::wstring host = HostPath(link);
  if (host.empty()) return;
  // Only a link of the host goes, never a file in its place.
  RunHostProgram(L"/usr/bin/find " + host + L" -maxdepth 0 -type l -delete");
  for (int waited = 0; waited < 60000 && Exists(link); waited += 10) Sleep(10);
}

void RemoveLink(const std::wstring& link) {
  RunHostCommand(L"rm -f \\\"$2\\\"", HostPath(link), HostPath(link), link + L".ktrlink");
}

bool SetImmutable(const std::wstring& folder, bool immutable) {
  // The marker beside the folder, where it can be written either way; a
  // chattr that fails still writes it, and the folder itself says whether
  // it took.
  std::wstring command = immutable ? L"chattr +i \\\"$1\\\" 2>/dev/null || true" : L"chattr -i \\\"$1\\\" 2>/dev/null || true";
  if (!RunHostCommand(command, HostPath(folder), HostPath(folder), folder + L".ktrattr")) return false;
  std::wstring probe = folder + L"\\.ktrprobe";
  bool made = CreateDirectoryW(probe.c_str(), nullptr) != FALSE;
  if (made) RemoveDirectoryW(probe.c_str());
  return made != immutable;
}

void RemoveTree(const std::wstring& path) {
  // A link goes itself; what it leads to is never touched (Wine's deletions
  // would act on the target).
  if (IsLink(path)) {
    RemoveLink(path);
    return;
  }
  ForEachEntry(path, [&](const WIN32_FIND_DATAW& found) {
    const std::wstring child = path + L"\\" + found.cFileName;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
      RemoveTree(child);
    } else {
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(child.c_str());
    }
  });
  RemoveDirectoryW(path.c_str());
}

std::vector<std::wstring> ListFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
  });
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

void AddTree(const std::wstring& folder, const std::wstring& below, std::vector<std::wstring>* entries) {
  ForEachEntry(folder, [&](const WIN32_FIND_DATAW& found) {
    const std::wstring name = found.cFileName;
    bool descend = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    entries->push_back(below + name + (descend ? L"\\" : L""));
    if (descend) AddTree(folder + L"\\" + name, below + name + L"\\", entries);
  });
}

}  // namespace

std::vector<std::wstring> ListTree(const std::wstring& folder) {
  std::vector<std::wstring> entries;
  AddTree(folder, L"", &entries);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::wstring ScratchFolder(const std::wstring& name) {
  CreateDirectoryW(L"C:\\KtrTest", nullptr);
  std::wstring folder = L"C:\\KtrTest\\" + name;
  RemoveTree(folder);
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

std::wstring ModuleFolder() {
  wchar_t path[4096] = L"";
  GetModuleFileNameW(nullptr, path, 4096);
  std::wstring folder = path;
  return folder.substr(0, folder.rfind(L'\\'));
}

std::optional<std::wstring> GetEnv(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  DWORD length = GetEnvironmentVariableW(name, &value[0], size);
  value.resize(length);
  return value;
}

ScopedEnv::ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name), previous_(GetEnv(name)) {
  SetEnvironmentVariableW(name, value);
}

ScopedEnv::~ScopedEnv() { SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr); }

std::wstring RegValue::Text() const {
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  return text;
}

DWORD RegValue::Dword() const {
  DWORD value = 0;
  if (data.size() >= sizeof(value)) memcpy(&value, data.data(), sizeof(value));
  return value;
}

std::optional<RegValue> ReadValue(HKEY root, const std::wstring& subkey, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegValue value;
  DWORD size = 0;
  LONG queried = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
  if (queried == ERROR_SUCCESS) {
    value.data.resize(size);
    queried = RegQueryValueExW(key, name, nullptr, &value.type, value.data.data(), &size);
  }
  RegCloseKey(key);
  if (queried != ERROR_SUCCESS) return std::nullopt;
  return value;
}

bool KeyExists(HKEY root, const std::wstring& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

void SetString(HKEY root, const std::wstring& subkey, const wchar_t* name, const std::wstring& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, subkey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return;
  }
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void DeleteKeyTree(HKEY root, const std::wstring& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  size_t slash = subkey.rfind(L'\\');
  std::wstring parent = slash == std::wstring::npos ? std::wstring() : subkey.substr(0, slash);
  std::wstring leaf = slash == std::wstring::npos ? subkey : subkey.substr(slash + 1);
  if (RegOpenKeyExW(root, parent.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    RegDeleteKeyExW(key, leaf.c_str(), KEY_WOW64_64KEY, 0);
    RegCloseKey(key);
  }
}

void DeleteValue(HKEY root, const std::wstring& subkey, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, name);
  RegCloseKey(key);
}

namespace {

struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

std::vector<wchar_t> EnvironmentBlock(const EnvChanges& changes) {
  std::map<std::wstring, std::wstring, NoCaseLess> variables;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    const wchar_t* equals = wcschr(entry + 1, L'=');  // names like "=C:" begin with '='
    if (equals == nullptr) continue;
    variables[std::wstring(entry, equals)] = equals + 1;
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& change : changes) {
    if (change.second) {
      variables[change.first] = *change.second;
    } else {
      variables.erase(change.first);
    }
  }
  std::vector<wchar_t> block;
  for (const auto& variable : variables) {
    std::wstring entry = variable.first + L"=" + variable.second;
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

namespace {
bool OtherJobProcessRunning(HANDLE job);
std::vector<std::wstring> RunningJobProcesses(HANDLE job, bool firstOnly = false);
void StartDesktopOutsideJobs();
}  // namespace

RunResult RunTree(const std::wstring& commandLine, const EnvChanges& env, DWORD timeoutMs, HANDLE token) {
  RunResult result;
  StartDesktopOutsideJobs();
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits));

  std::vector<wchar_t> block = EnvironmentBlock(env);
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  // The program and its children get NUL for their standard handles, so
  // that what the tools print does not mix with the caller's output.
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION child = {};
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  BOOL created = token != nullptr
                     ? CreateProcessAsUserW(token, nullptr, line.data(), nullptr, nullptr, TRUE, flags,
                                            block.data(), nullptr, &startup, &child)
                     : CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, flags, block.data(),
                                      nullptr, &startup, &child);
  CloseHandle(nul);
  if (!created) {
    CloseHandle(job);
    return result;
  }
  result.started = true;
  AssignProcessToJobObject(job, child.hProcess);
  ResumeThread(child.hThread);
  CloseHandle(child.hThread);

  // Detached grandchildren stay in the job, so the job's processes tell
  // when the whole tree has ended.
  LARGE_INTEGER frequency, begin, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&begin);
  SYSTEMTIME local;
  GetLocalTime(&local);
  FILETIME startedAt;
  SystemTimeToFileTime(&local, &startedAt);
  result.startedAt = (static_cast<ULONGLONG>(startedAt.dwHighDateTime) << 32) | startedAt.dwLowDateTime;
  auto elapsed = [&] {
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart);
  };
  bool returned = false;
  for (;;) {
    if (!returned && WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0) {
      returned = true;
      result.returnedSeconds = elapsed();
    }
    if (returned && !OtherJobProcessRunning(job)) {
      result.treeEnded = true;
      result.treeEndedSeconds = elapsed();
      break;
    }
    if (elapsed() * 1000 >= timeoutMs) {
      result.stillRunning = RunningJobProcesses(job);
      break;
    }
    Sleep(returned ? 10 : 2);
  }
  WaitForSingleObject(child.hProcess, 5000);
  GetExitCodeProcess(child.hProcess, &result.exitCode);
  CloseHandle(child.hProcess);
  CloseHandle(job);
  return result;
}

HANDLE CreateNonAdminToken() {
  HANDLE process = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process)) return nullptr;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins);
  SID_AND_ATTRIBUTES deny = {admins, 0};
  HANDLE restricted = nullptr;
  if (!CreateRestrictedToken(process, 0, 1, &deny, 0, nullptr, 0, nullptr, &restricted)) restricted = nullptr;
  FreeSid(admins);
  CloseHandle(process);
  return restricted;
}

std::string StillRunningText(const RunResult& run) {
  std::string text;
  for (const std::wstring& process : run.stillRunning) text += "\n  " + Narrow(process);
  return text;
}

std::wstring SampleFolder() {
  // The build tree's staged sample, given as a Unix path; Z: maps to /.
  std::wstring unix = GetEnv(L"KTR_SAMPLE_DIR").value_or(L"");
  std::wstring windows = L"Z:" + unix;
  std::replace(windows.begin(), windows.end(), L'/', L'\\');
  return windows;
}

namespace {

// The programs' paths in the bin folder, the stand-in RegAsm.exe in a
// framework folder of the case and the case's trace file.
void CompleteInstallation(Installation* install) {
  install->configure = install->binFolder + L"\\configure.exe";
  install->unconfigure = install->binFolder + L"\\unconfigure.exe";
  install->netfx = install->caseFolder + L"\\Framework64\\v4.0.30319";
  CreateDirectoryW((install->caseFolder + L"\\Framework64").c_str(), nullptr);
  CopyTree(SampleFolder() + L"\\netfx", install->netfx);
  install->trace = install->caseFolder + L"\\trace.log";
}

}  // namespace

Installation LayInstallation(const std::wstring& caseName, const std::wstring& rootFolder) {
  Installation install;
  install.caseFolder = ScratchFolder(caseName);
  install.root = rootFolder.empty() ? install.caseFolder + L"\\Korvane Suite" : rootFolder;
  CopyTree(SampleFolder() + L"\\install", install.root);
  install.product = install.root + L"\\krmx";
  install.binFolder = install.product + L"\\setup\\x86\\bin";
  CreateDirectoryW((install.product + L"\\setup").c_str(), nullptr);
  CreateDirectoryW((install.product + L"\\setup\\x86").c_str(), nullptr);
  CopyTree(SampleFolder() + L"\\bin", install.binFolder);
  CompleteInstallation(&install);
  return install;
}

Installation PackagedInstallation(const std::wstring& caseName) {
  Installation install;
  install.caseFolder = ScratchFolder(caseName);
  wchar_t programFiles[MAX_PATH] = L"";
  SHGetSpecialFolderPathW(nullptr, programFiles, CSIDL_PROGRAM_FILESX86, FALSE);
  install.root = std::wstring(programFiles) + L"\\Korvane Suite";
  install.product = install.root + L"\\krmx";
  install.binFolder = install.product + L"\\setup\\x86\\bin";
  CompleteInstallation(&install);
  return install;
}

void SetNetFrameworkKey(const wchar_t* which, const std::optional<std::wstring>& installPath) {
  std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\") + which;
  if (installPath) {
    SetString(HKEY_LOCAL_MACHINE, key, L"InstallPath", *installPath);
  } else {
    SetString(HKEY_LOCAL_MACHINE, key, L"Version", L"4.8.0");
  }
}

std::vector<std::wstring> Recorded(const std::wstring& toolFolder, const std::wstring& exeName) {
  std::wstring records = toolFolder + L"\\records";
  struct Entry {
    ULONGLONG time;
    std::wstring line;
  };
  std::vector<Entry> entries;
  auto read = [&](const WIN32_FIND_DATAW& found) {
    ULONGLONG time = (static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32) |
                     found.ftLastWriteTime.dwLowDateTime;
    entries.push_back({time, Widen(ReadBytes(records + L"\\" + found.cFileName))});
  };
  ForEachEntry(records, read, (exeName + L"-*.txt").c_str());
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
  std::vector<std::wstring> lines;
  for (const Entry& entry : entries) lines.push_back(entry.line);
  return lines;
}

std::vector<std::wstring> FileLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  std::wstring text = Widen(ReadBytes(path));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::wstring> TraceEvents(const std::wstring& traceFile) {
  // A trace line never holds a line end of its own: the trace escapes them.
  std::vector<std::wstring> events;
  for (const std::wstring& line : FileLines(traceFile)) {
    size_t mark = line.find(L"] ");
    if (mark != std::wstring::npos) events.push_back(line.substr(mark + 2));
  }
  return events;
}

bool UnescapeTrace(const std::wstring& escaped, std::wstring* text) {
  text->clear();
  bool wellFormed = true;
  for (size_t at = 0; at < escaped.size(); ++at) {
    if (escaped[at] == L'<') {
      if (escaped.compare(at, 3, L"<U+") == 0 && at + 8 <= escaped.size() && escaped[at + 7] == L'>') {
        const std::wstring hex = escaped.substr(at + 3, 4);
        wchar_t* end = nullptr;
        unsigned long code = std::wcstoul(hex.c_str(), &end, 16);
        if (end == hex.c_str() + 4) {
          text->push_back(static_cast<wchar_t>(code));
          at += 7;
          continue;
        }
      }
      wellFormed = false;
    }
    text->push_back(escaped[at]);
  }
  return wellFormed;
}

namespace {

std::wstring SpecialFolder(int id) {
  wchar_t path[MAX_PATH + 1] = L"";
  SHGetSpecialFolderPathW(nullptr, path, id, FALSE);
  return path;
}

}  // namespace

std::wstring CommonProgramsFolder() { return SpecialFolder(CSIDL_COMMON_PROGRAMS); }
std::wstring UserProgramsFolder() { return SpecialFolder(CSIDL_PROGRAMS); }
std::wstring WindowsFolder() {
  wchar_t path[MAX_PATH + 1] = L"";
  GetSystemWindowsDirectoryW(path, MAX_PATH + 1);
  return path;
}
std::wstring FontsFolder() { return WindowsFolder() + L"\\Fonts"; }

HiddenSystemTool::HiddenSystemTool(const wchar_t* name)
    : tool_(WindowsFolder() + L"\\system32\\" + name), aside_(ScratchFolder(std::wstring(L"hidden ") + name) + L"\\" + name) {
  // A copy aside, then the prefix copy's own link to the file removed: the
  // base prefix and every other copy keep theirs.
  hidden_ = CopyFileW(tool_.c_str(), aside_.c_str(), FALSE) && DeleteFileW(tool_.c_str());
}

HiddenSystemTool::~HiddenSystemTool() {
  if (hidden_) CopyFileW(aside_.c_str(), tool_.c_str(), TRUE);
  RemoveTree(aside_.substr(0, aside_.rfind(L'\\')));
}

namespace {

// COM for the reader's own use, given back when it returns.
struct ReaderApartment {
  ReaderApartment() : initialized(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ReaderApartment() {
    if (initialized) CoUninitialize();
  }
  bool initialized;
};

}  // namespace

ShortcutInfo ReadShortcut(const std::wstring& path) {
  ShortcutInfo info;
  ReaderApartment apartment;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return info;
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
      info.loaded = true;
      wchar_t text[2048];
      // Raw path: no resolution, so the stored target comes back as written.
      if (SUCCEEDED(link->GetPath(text, 2048, nullptr, SLGP_RAWPATH))) info.target = text;
      if (SUCCEEDED(link->GetArguments(text, 2048))) info.arguments = text;
      if (SUCCEEDED(link->GetWorkingDirectory(text, 2048))) info.workingDirectory = text;
      if (SUCCEEDED(link->GetDescription(text, 2048))) info.description = text;
      int index = -1;
      if (SUCCEEDED(link->GetIconLocation(text, 2048, &index))) {
        info.iconFile = text;
        info.iconIndex = index;
      }
    }
    file->Release();
  }
  link->Release();
  // The show command is the 32-bit value at offset 0x3C of the file (the
  // shell link object of the test platform does not return it after Load).
  std::string bytes = ReadBytes(path);
  if (bytes.size() >= 0x40) memcpy(&info.showCommand, bytes.data() + 0x3C, sizeof(DWORD));
  return info;
}

}  // namespace ktr

namespace ktr {

namespace {

// Wine starts its desktop process (explorer.exe /desktop) on demand, as a
// child of the first process that needs the desktop, and it lives as long
// as any process uses the desktop. Started from inside a job it would stay
// in that job for good, so every wait for the job's processes would run to
// its limit; asking for the desktop window first starts it outside.
void StartDesktopOutsideJobs() { GetDesktopWindow(); }

HANDLE OwnJob() {
  static HANDLE job = [] {
    StartDesktopOutsideJobs();
    HANDLE created = CreateJobObjectW(nullptr, nullptr);
    AssignProcessToJobObject(created, GetCurrentProcess());
    return created;
  }();
  return job;
}

}  // namespace

namespace {

// The processes of the job other than this one that still run, as
// "<pid> <image>"; with firstOnly the first one found, without its image
// (the waits poll this, and need no more). The job's list is read rather
// than its count, which nested jobs (RunTree's) leave too high on this
// platform.
std::vector<std::wstring> RunningJobProcesses(HANDLE job, bool firstOnly) {
  std::vector<std::wstring> running;
  struct {
    JOBOBJECT_BASIC_PROCESS_ID_LIST list;
    ULONG_PTR more[1023];
  } ids = {};
  ids.list.NumberOfAssignedProcesses = 1024;
  if (!QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof(ids), nullptr)) return running;
  for (DWORD i = 0; i < ids.list.NumberOfProcessIdsInList; ++i) {
    DWORD id = static_cast<DWORD>(ids.list.ProcessIdList[i]);
    if (id == GetCurrentProcessId()) continue;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) continue;
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
      wchar_t image[MAX_PATH] = L"?";
      DWORD size = MAX_PATH;
      if (!firstOnly) QueryFullProcessImageNameW(process, 0, image, &size);
      running.push_back(std::to_wstring(id) + L" " + image);
    }
    CloseHandle(process);
    if (firstOnly && !running.empty()) break;
  }
  return running;
}

bool OtherJobProcessRunning(HANDLE job) { return !RunningJobProcesses(job, true).empty(); }

}  // namespace

bool WaitForOwnChildren(DWORD timeoutMs) {
  HANDLE job = OwnJob();
  for (DWORD waited = 0;; waited += 20) {
    if (!OtherJobProcessRunning(job)) return true;
    if (waited >= timeoutMs) {
      // Say what is still running, so that a failed wait can be traced to it.
      for (const std::wstring& process : RunningJobProcesses(job)) {
        fprintf(stderr, "still running after %lu ms: %s\n", static_cast<unsigned long>(timeoutMs),
                Narrow(process).c_str());
      }
      return false;
    }
    Sleep(20);
  }
}

void JoinOwnJob() { OwnJob(); }

std::wstring SampleTool(const wchar_t* name) { return SampleFolder() + L"\\" + name; }

}  // namespace ktr
