#include "toolpaths.h"

#include "handles.h"

#include <shlwapi.h>

#include <cwchar>

bool IsAbsoluteFolder(const wchar_t* path) {
  auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
               path[1] == L':' && separator(path[2]);
  bool share = separator(path[0]) && separator(path[1]) && path[2] != L'\0';
  return drive || share;
}

OwnedString ReadWindowsFolder(const wchar_t* variable) {
  OwnedString folder = GetEnvironmentString(variable);
  if (!folder || !IsAbsoluteFolder(folder.get()) || std::wcslen(folder.get()) > 4159) return nullptr;
  return folder;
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
  PathRemoveBackslashW(folder.get());
  // An empty or relative path would start RegAsm.exe from the current drive
  // or folder.
  if (!IsAbsoluteFolder(folder.get())) return nullptr;
  return folder;
}
