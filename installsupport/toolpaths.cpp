#include "toolpaths.h"

#include "handles.h"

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

// The one judgement of a tool folder, followed by the drop of one trailing
// separator, so that the tool paths composed with "\..." get no doubled
// one (a root "C:\" becomes "C:", which "\system32" completes again).
OwnedString AsToolFolder(OwnedString folder) {
  if (!folder || !IsUsableFolder(folder.get())) return nullptr;
  size_t length = std::wcslen(folder.get());
  if (IsSeparator(folder[length - 1])) folder[length - 1] = L'\0';
  return folder;
}

}  // namespace

bool IsUsableFolder(const wchar_t* path) {
  // A long-path or device prefix, "\\?\" or "\\.\", is followed by a drive
  // path or, after "\\?\", by "UNC\server\share".
  const wchar_t* rest = path;
  bool prefixed = IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == L'?' || path[2] == L'.') &&
                  IsSeparator(path[3]);
  bool share = false;
  if (prefixed) {
    rest = path + 4;
    if (path[2] == L'?' && _wcsnicmp(rest, L"UNC", 3) == 0 && IsSeparator(rest[3])) {
      rest += 4;
      share = rest[0] != L'\0' && !IsSeparator(rest[0]);
      return share && HoldsOnlyPathCharacters(rest, static_cast<size_t>(-1));
    }
  } else {
    share = IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] != L'\0' && !IsSeparator(path[2]);
    if (share) return HoldsOnlyPathCharacters(path + 2, static_cast<size_t>(-1));
  }
  bool drive = IsDriveLetter(rest[0]) && rest[1] == L':' && IsSeparator(rest[2]);
  return drive && HoldsOnlyPathCharacters(rest, 1);
}

OwnedString ReadWindowsFolder(const wchar_t* variable) {
  OwnedString folder = GetEnvironmentString(variable);
  if (!folder || std::wcslen(folder.get()) > 4159) return nullptr;
  return AsToolFolder(std::move(folder));
}

OwnedString ReadNetFramework4Folder() {
  constexpr REGSAM kAccess = KEY_ALL_ACCESS | KEY_WOW64_64KEY;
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
  // or folder, and one with a quote another program.
  return AsToolFolder(std::move(folder));
}
