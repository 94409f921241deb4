#include "paths.h"

#include <shlwapi.h>
#include <sys/stat.h>

#include <cwchar>

bool StripLastComponent(wchar_t* path) {
  PathRemoveBackslashW(path);
  wchar_t* last = std::wcsrchr(path, L'\\');
  if (last == nullptr) return false;
  last[1] = L'\0';
  return true;
}

OwnedString ReadModuleFileName() {
  // GetModuleFileNameW cuts a path that does not fit and says so only by
  // filling the buffer completely, so the buffer grows until it does not.
  DWORD capacity = 520;
  for (;;) {
    OwnedString path = AllocateString(capacity);
    DWORD length = GetModuleFileNameW(nullptr, path.get(), capacity);
    if (length == 0) return AllocateString(1);
    if (length < capacity) return path;
    if (capacity >= 32768 * 2) return path;
    capacity *= 2;
  }
}

int GetInstallRoot(wchar_t* buffer, int size) {
  OwnedString path = ReadModuleFileName();
  int needed = static_cast<int>(std::wcslen(path.get())) + 1;
  if (buffer == nullptr || size < needed) return needed;
  std::wmemcpy(buffer, path.get(), needed);
  for (int level = 0; level < 5; ++level) {
    StripLastComponent(buffer);
    PathRemoveBackslashW(buffer);
  }
  return 0;
}

int GetModulePath(wchar_t* buffer, int size) {
  OwnedString path = ReadModuleFileName();
  int needed = static_cast<int>(std::wcslen(path.get())) + 1;
  if (buffer == nullptr || size < needed) return needed;
  std::wmemcpy(buffer, path.get(), needed);
  return 0;
}

OwnedString QueryInstallRoot() {
  int size = GetInstallRoot(nullptr, 0);
  OwnedString root = AllocateString(size);
  GetInstallRoot(root.get(), size);
  return root;
}

bool IsForbiddenNameCharacter(wchar_t c) {
  return c < 0x20 || std::wcschr(L"<>:\"/|?*", c) != nullptr;
}

bool PathExists(const wchar_t* path) {
  struct _stat64 info;
  return _wstat64(path, &info) == 0;
}

int CreateFolderIfMissing(const wchar_t* path) {
  if (PathExists(path)) return 1;
  return CreateDirectoryW(path, nullptr) ? 1 : 0;
}
