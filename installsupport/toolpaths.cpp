#include "toolpaths.h"

#include "handles.h"

#include <shlwapi.h>

#include <cwchar>

OwnedString ReadWindowsFolder(const wchar_t* variable) {
  OwnedString folder = GetEnvironmentString(variable);
  if (!folder || folder[0] == L'\0' || std::wcslen(folder.get()) > 4159) return nullptr;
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
  return folder;
}
