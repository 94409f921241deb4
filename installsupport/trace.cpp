#include "trace.h"

#include "handles.h"

#include <cwchar>

// The trace stands below the library's other modules, which all trace
// through it: it reads its variable and the program's name with the
// system's own calls rather than theirs.

namespace {

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                  nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &out[0], bytes,
                      nullptr, nullptr);
  return out;
}

// The trace file named by the variable; empty when it is not set.
std::wstring TraceFile() {
  DWORD size = GetEnvironmentVariableW(kTraceVariable, nullptr, 0);
  if (size <= 1) return std::wstring();
  std::wstring file(size, L'\0');
  DWORD length = GetEnvironmentVariableW(kTraceVariable, &file[0], size);
  if (length >= size) return std::wstring();  // changed between the two calls
  file.resize(length);
  return file;
}

// The executable's name without its folder and extension. A module path
// never exceeds the longest path, 32,767 characters and a terminator.
std::wstring ProgramName() {
  std::wstring path(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
  path.resize(length < path.size() ? length : 0);
  size_t slash = path.rfind(L'\\');
  std::wstring program = slash != std::wstring::npos ? path.substr(slash + 1) : path;
  size_t dot = program.rfind(L'.');
  if (dot != std::wstring::npos) program.erase(dot);
  return program;
}

// Characters that could end a line, reorder what a reader sees, not be
// seen at all, or not be written: C0 and C1 controls, DEL, the line and
// paragraph separators, the bidirectional marks, embeddings and isolates,
// the invisible format characters (soft hyphen, the zero-width ones, word
// joiner and invisible operators, the byte-order mark), and halves of
// surrogate pairs without their other half.
bool MustBeEscaped(const std::wstring& text, size_t at) {
  wchar_t c = text[at];
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == kTraceEscape) return true;
  if (c == 0x00AD || c == 0x061C || c == 0x2028 || c == 0x2029 || c == 0xFEFF) return true;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
      (c >= 0x2066 && c <= 0x2069)) {
    return true;
  }
  if (IS_HIGH_SURROGATE(c)) return at + 1 >= text.size() || !IS_LOW_SURROGATE(text[at + 1]);
  if (IS_LOW_SURROGATE(c)) return at == 0 || !IS_HIGH_SURROGATE(text[at - 1]);
  return false;
}

// A path as Windows resolves it (current folder, "." and "..", a device
// name such as NUL becoming "\\.\NUL"); empty when it cannot be resolved.
std::wstring FullPathName(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.assign(length, L'\0');
  }
  return std::wstring();
}

// The path without its long-path prefix: "\\?\C:\x" is "C:\x", and
// "\\?\UNC\server\share" is "\\server\share".
std::wstring WithoutLongPathPrefix(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

// A file or share path, not one of the system's device namespace
// ("\\.\NUL", "\\.\pipe\x", "\\?\GLOBALROOT\...").
bool IsFileSystemPath(const std::wstring& full) {
  std::wstring path = WithoutLongPathPrefix(full);
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return true;
  return path.size() > 2 && path.compare(0, 2, L"\\\\") == 0 && path[2] != L'.' && path[2] != L'?';
}

// The name the open file has on its volume, every link on the way resolved:
// another name than the one the trace was given means that a link (a
// symbolic link, a junction, a linked folder, a substituted or mapped drive)
// led elsewhere.
bool ReachedByItsOwnName(HANDLE file, const std::wstring& full) {
  std::wstring final(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  if (length >= final.size()) {
    final.assign(length + 1, L'\0');
    length = GetFinalPathNameByHandleW(file, &final[0], static_cast<DWORD>(final.size()), VOLUME_NAME_DOS);
  }
  if (length == 0 || length >= final.size()) return false;
  final.resize(length);
  // Short (8.3) names of the given path spelled out, as the final name has them.
  std::wstring named(full.size() + MAX_PATH, L'\0');
  DWORD namedLength = GetLongPathNameW(full.c_str(), &named[0], static_cast<DWORD>(named.size()));
  named = namedLength > 0 && namedLength < named.size() ? named.substr(0, namedLength) : full;
  std::wstring a = WithoutLongPathPrefix(final), b = WithoutLongPathPrefix(named);
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The form every trace line opens with: "YYYY-MM-DD HH:MM:SS.mmm ", then
// the program's name and "[<process id>] ", on the first line.
bool OpensAsATrace(const char* bytes, size_t length) {
  const char stamp[] = "dddd-dd-dd dd:dd:dd.ddd ";
  const size_t stampLength = sizeof(stamp) - 1;
  if (length < stampLength) return false;
  for (size_t at = 0; at < stampLength; ++at) {
    bool digit = bytes[at] >= '0' && bytes[at] <= '9';
    if (stamp[at] == 'd' ? !digit : bytes[at] != stamp[at]) return false;
  }
  for (size_t at = stampLength; at < length && bytes[at] != '\n' && bytes[at] != '\r'; ++at) {
    if (bytes[at] != '[') continue;
    size_t end = at + 1;
    while (end < length && bytes[end] >= '0' && bytes[end] <= '9') ++end;
    if (end > at + 1 && end + 1 < length && bytes[end] == ']' && bytes[end + 1] == ' ') return true;
  }
  return false;
}

// True when the open file may take the trace's lines: a regular file on a
// disk (no device, no folder, no reparse point), with no other name (one
// link), reached by the name the trace was given, and empty or already a
// trace. Anything else (win.ini, relinfo.xml, a file a link leads to) is
// some other file, which the trace must never grow.
bool IsOwnTraceFile(HANDLE file, const std::wstring& full) {
  if (GetFileType(file) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(file, &info)) return false;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) return false;
  if (info.nNumberOfLinks != 1 || !ReachedByItsOwnName(file, full)) return false;
  if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) return true;
  // The program's name, escaped, and the process id fit in far less.
  char first[4096];
  DWORD read = 0;
  if (!ReadFile(file, first, sizeof(first), &read, nullptr)) return false;
  return OpensAsATrace(first, read);
}

// The trace file, open for appending, when it is a trace file of its own
// (IsOwnTraceFile); otherwise an empty owner, and nothing is left behind: a
// file this call made and then refused (a new name below a linked folder)
// is deleted again.
UniqueHandle OpenTraceFile(const std::wstring& name) {
  std::wstring full = FullPathName(name);
  if (full.empty() || !IsFileSystemPath(full)) return UniqueHandle();
  // Sharing deletion too, so that the other program's open of a file this
  // one has just made (and holds with the right to delete it) succeeds.
  constexpr DWORD kAccess = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  constexpr DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
  bool made = false;
  UniqueHandle file = AdoptHandle(CreateFileW(full.c_str(), kAccess, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr));
  if (!file && GetLastError() == ERROR_FILE_NOT_FOUND) {
    file = AdoptHandle(CreateFileW(full.c_str(), kAccess | DELETE, kShare, nullptr, CREATE_NEW, kFlags, nullptr));
    made = static_cast<bool>(file);
    // Made by the other program meanwhile.
    if (!file && GetLastError() == ERROR_FILE_EXISTS) {
      file = AdoptHandle(CreateFileW(full.c_str(), kAccess, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr));
    }
  }
  if (!file) return UniqueHandle();
  if (IsOwnTraceFile(file.get(), full)) return file;
  if (made) {
    FILE_DISPOSITION_INFO dispose = {TRUE};
    SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose, sizeof(dispose));
  }
  return UniqueHandle();
}

}  // namespace

bool TraceEnabled() {
  return GetEnvironmentVariableW(kTraceVariable, nullptr, 0) > 1;
}

std::wstring EscapeTraceText(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    if (!MustBeEscaped(text, at)) {
      out.push_back(text[at]);
      continue;
    }
    const wchar_t* digits = L"0123456789ABCDEF";
    out += L"<U+";
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(text[at] >> shift) & 0xF]);
    out.push_back(L'>');
  }
  return out;
}

void TraceEvent(const std::wstring& text) {
  std::wstring file = TraceFile();
  if (file.empty()) return;
  DWORD keepError = GetLastError();

  SYSTEMTIME now;
  GetLocalTime(&now);
  // The widest values a SYSTEMTIME holds make 25 characters of the 40.
  wchar_t stamp[40];
  (void)swprintf(stamp, 40, L"%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
           now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  // Every event passes here, and much of what events name comes from the
  // installation or the environment: escaped, no text can end the line and
  // forge another.
  std::wstring line = stamp + EscapeTraceText(ProgramName()) + L"[" + std::to_wstring(GetCurrentProcessId()) +
                      L"] " + EscapeTraceText(text) + L"\r\n";
  std::string bytes = ToUtf8(line);

  // Appending with one write per line keeps the lines of the two programs
  // (and of several runs) whole when they share a file.
  UniqueHandle log = OpenTraceFile(file);
  if (log) {
    DWORD written = 0;
    WriteFile(log.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  SetLastError(keepError);
}

namespace {

constexpr size_t kShownCharacters = 200;

// The code units of the text's first kShownCharacters characters (a
// surrogate pair counts once, and is never cut in two), and the count of
// its characters.
size_t ShownUnits(const wchar_t* text, size_t length, size_t* characters) {
  size_t cut = length;
  *characters = 0;
  for (size_t at = 0; at < length; ++at) {
    if (IS_HIGH_SURROGATE(text[at]) && at + 1 < length && IS_LOW_SURROGATE(text[at + 1])) ++at;
    if (++*characters == kShownCharacters) cut = at + 1;
  }
  return cut;
}

}  // namespace

std::wstring QuotedForTrace(const wchar_t* text) {
  size_t characters = 0;
  size_t length = std::wcslen(text);
  size_t cut = ShownUnits(text, length, &characters);
  if (characters <= kShownCharacters) return L"\"" + std::wstring(text) + L"\"";
  return L"\"" + std::wstring(text, cut) + L"...\" (" + std::to_wstring(characters) + L" characters)";
}

std::wstring ShownForTrace(const std::wstring& text) {
  size_t characters = 0;
  size_t cut = ShownUnits(text.c_str(), text.size(), &characters);
  if (characters <= kShownCharacters) return text;
  return text.substr(0, cut) + L"... (" + std::to_wstring(characters) + L" characters)";
}

void TraceStage(const wchar_t* stage) {
  if (TraceEnabled()) TraceEvent(std::wstring(L"stage ") + stage);
}

void TraceProgramStart(const wchar_t* program, const wchar_t* release) {
  if (TraceEnabled()) TraceEvent(std::wstring(program) + L" start, release " + release);
}

void TraceValue(const wchar_t* label, const wchar_t* value, bool quoted) {
  if (!TraceEnabled()) return;
  const wchar_t* quote = quoted ? L"\"" : L"";
  TraceEvent(std::wstring(label) + L": " + quote + value + quote);
}
