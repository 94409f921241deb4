#include "trace.h"

#include "handles.h"
#include "releaseinfo.h"
#include "strings.h"

#include <cwchar>

bool TraceEnabled() {
  return GetEnvironmentVariableW(kTraceVariable, nullptr, 0) > 1;
}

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

std::wstring ProgramName() {
  OwnedString path = ReadModuleFileName();
  const wchar_t* name = std::wcsrchr(path.get(), L'\\');
  std::wstring program = name != nullptr ? name + 1 : path.get();
  size_t dot = program.rfind(L'.');
  if (dot != std::wstring::npos) program.erase(dot);
  return program;
}

}  // namespace

void TraceEvent(const std::wstring& text) {
  OwnedString file = GetEnvironmentString(kTraceVariable);
  if (!file || file[0] == L'\0') return;
  DWORD keepError = GetLastError();

  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t stamp[40];
  swprintf(stamp, 40, L"%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
           now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
  std::wstring line = stamp + ProgramName() + L"[" + std::to_wstring(GetCurrentProcessId()) +
                      L"] " + text + L"\r\n";
  std::string bytes = ToUtf8(line);

  // Appending with one write per line keeps the lines of the two programs
  // (and of several runs) whole when they share a file.
  UniqueHandle log = AdoptHandle(CreateFileW(file.get(), FILE_APPEND_DATA,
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

void TraceProgramStart(const wchar_t* program) {
  if (TraceEnabled()) TraceEvent(std::wstring(program) + L" start, release " + kReleaseNumber);
}

void TraceValue(const wchar_t* label, const wchar_t* value, bool quoted) {
  if (!TraceEnabled()) return;
  const wchar_t* quote = quoted ? L"\"" : L"";
  TraceEvent(std::wstring(label) + L": " + quote + value + quote);
}
