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

// Characters that could end a line, reorder what a reader sees, or not be
// written at all: C0 and C1 controls, DEL, the line and paragraph
// separators, the bidirectional marks, embeddings and isolates, and halves
// of surrogate pairs without their other half.
bool MustBeEscaped(const std::wstring& text, size_t at) {
  wchar_t c = text[at];
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  if (c == kTraceEscape) return true;
  if (c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029) return true;
  if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
  if (IS_HIGH_SURROGATE(c)) return at + 1 >= text.size() || !IS_LOW_SURROGATE(text[at + 1]);
  if (IS_LOW_SURROGATE(c)) return at == 0 || !IS_HIGH_SURROGATE(text[at - 1]);
  return false;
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
    wchar_t code[16];
    swprintf(code, 16, L"<U+%04X>", static_cast<unsigned>(text[at]));
    out += code;
  }
  return out;
}

void TraceEvent(const std::wstring& text) {
  std::wstring file = TraceFile();
  if (file.empty()) return;
  DWORD keepError = GetLastError();

  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[40];
  swprintf(stamp, 40, L"%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
           now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  // Every event passes here, and much of what events name comes from the
  // installation or the environment: escaped, no text can end the line and
  // forge another.
  std::wstring line = stamp + EscapeTraceText(ProgramName()) + L"[" + std::to_wstring(GetCurrentProcessId()) +
                      L"] " + EscapeTraceText(text) + L"\r\n";
  std::string bytes = ToUtf8(line);

  // Appending with one write per line keeps the lines of the two programs
  // (and of several runs) whole when they share a file.
  UniqueHandle log = AdoptHandle(CreateFileW(file.c_str(), FILE_APPEND_DATA,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (log) {
    DWORD written = 0;
    WriteFile(log.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
  SetLastError(keepError);
}

std::wstring TraceOutcome(bool succeeded, DWORD error) {
  if (succeeded) return L"ok";
  return L"failed (error " + std::to_wstring(error) + L")";
}

std::wstring TraceCreateOutcome(bool created, DWORD error) {
  return !created && error == ERROR_ALREADY_EXISTS ? L"exists" : TraceOutcome(created, error);
}

std::wstring TraceDeleteOutcome(bool deleted, DWORD error) {
  return !deleted && error == ERROR_FILE_NOT_FOUND ? L"absent" : TraceOutcome(deleted, error);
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
