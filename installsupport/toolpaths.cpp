#include "toolpaths.h"

#include "handles.h"
#include "paths.h"
#include "trace.h"

#include <cwchar>

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// Characters that no component of a path can hold, between separators of
// either kind. A quote among them would end the quoted tool path of a command
// line early and let the rest of the value name another program and its
// arguments; ":" is allowed only after the drive letter.
bool HoldsOnlyPathCharacters(const wchar_t* path, size_t driveColon) {
  for (size_t at = 0; path[at] != L'\0'; ++at) {
    wchar_t c = path[at];
    if (IsSeparator(c)) continue;
    if (c == L':' ? at != driveColon : IsForbiddenNameCharacter(c)) return false;
  }
  return true;
}

// One trailing separator dropped, so that the tool paths composed with
// "\..." get no doubled one.
void DropTrailingSeparator(wchar_t* folder) {
  size_t length = std::wcslen(folder);
  if (length > 0 && IsSeparator(folder[length - 1])) folder[length - 1] = L'\0';
}

// The folder as the environment holds it, for a comparison that tells a
// value that names another folder; one trailing separator does not count.
bool NamesFolder(const wchar_t* value, const wchar_t* folder) {
  std::wstring text(value);
  if (!text.empty() && IsSeparator(text.back())) text.pop_back();
  return _wcsicmp(text.c_str(), folder) == 0;
}

}  // namespace

OwnedString SystemWindowsFolder(DWORD* error) {
  if (error != nullptr) *error = ERROR_SUCCESS;
  UINT size = GetSystemWindowsDirectoryW(nullptr, 0);
  OwnedString folder = AllocateString(size > 0 ? size : 1);
  UINT length = size > 0 ? GetSystemWindowsDirectoryW(folder.get(), size) : 0;
  if (length == 0 || length >= size) {
    if (error != nullptr) *error = length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    return nullptr;
  }
  DropTrailingSeparator(folder.get());
  return folder;
}

void TraceWindowsFolder(const std::wstring& folder, DWORD error) {
  if (!TraceEnabled()) return;
  if (folder.empty()) {
    TraceEvent(L"Windows folder: not known (error " + std::to_wstring(error) +
               L"): no reg.exe, regsvr32.exe or font copy is started from it");
    return;
  }
  TraceValue(L"Windows folder", folder.c_str());
  // The value itself is left out: whoever set it may also name the trace
  // file, and its text has no business in a file an elevated run writes.
  for (const wchar_t* variable : {L"WinDir", L"SystemRoot"}) {
    OwnedString value = GetEnvironmentString(variable);
    if (!value || NamesFolder(value.get(), folder.c_str())) continue;
    TraceEvent(std::wstring(L"environment ") + variable + L" names another folder than the system's Windows folder: not used");
  }
}

const wchar_t* ToolFolderProblem(const wchar_t* path) {
  if (path[0] == L'\0') return L"it is empty";
  // The long-path prefix "\\?\" may stand before a drive path; the device
  // namespace "\\.\", the prefix before anything else and two separators
  // before a name (a share) lead off the local drives.
  const wchar_t* rest = path;
  if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    bool longPath = path[2] == L'?' && IsSeparator(path[3]);
    if (longPath && _wcsnicmp(path + 4, L"UNC", 3) == 0 && IsSeparator(path[7])) return L"it names a share";
    if (longPath && IsDriveLetter(path[4]) && path[5] == L':') {
      rest = path + 4;
    } else if (path[2] == L'?' || path[2] == L'.') {
      return L"it is a device path";
    } else if (path[2] != L'\0' && !IsSeparator(path[2])) {
      return L"it names a share";
    } else {
      return L"it is not a full path on a drive";
    }
  }
  if (!(IsDriveLetter(rest[0]) && rest[1] == L':' && IsSeparator(rest[2]))) return L"it is not a full path on a drive";
  if (!HoldsOnlyPathCharacters(rest, 1)) return L"it holds a character that no path can hold";
  // A drive letter may name a share too; the system knows which.
  const wchar_t root[] = {rest[0], L':', L'\\', L'\0'};
  if (GetDriveTypeW(root) == DRIVE_REMOTE) return L"it is on a network drive";
  return nullptr;
}

OwnedString ReadNetFramework4Folder(std::wstring* whyNot) {
  constexpr REGSAM kAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
  if (whyNot != nullptr) *whyNot = L"not found";
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client",
                    0, kAccess, &opened) != ERROR_SUCCESS &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", 0,
                    kAccess, &opened) != ERROR_SUCCESS) {
    return nullptr;
  }
  UniqueKey setup(opened);
  DWORD bytes = 0;
  if (RegQueryValueExW(setup.get(), L"InstallPath", nullptr, nullptr, nullptr, &bytes) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  // Room for the data and for a terminator that the stored value may lack.
  OwnedString folder = AllocateString(bytes / sizeof(wchar_t) + 2);
  if (RegQueryValueExW(setup.get(), L"InstallPath", nullptr, nullptr,
                       reinterpret_cast<BYTE*>(folder.get()), &bytes) != ERROR_SUCCESS) {
    return nullptr;
  }
  // An empty or relative path would start RegAsm.exe from the current drive
  // or folder, one with a quote another program, a share or a device path a
  // program from elsewhere.
  if (const wchar_t* problem = ToolFolderProblem(folder.get())) {
    if (whyNot != nullptr) *whyNot = L"\"" + std::wstring(folder.get()) + L"\" refused: " + problem;
    return nullptr;
  }
  DropTrailingSeparator(folder.get());
  return folder;
}
