// Owners for the handles, keys, security objects and COM pointers that the
// library obtains, so that each is released on every path.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <memory>

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// CreateFileW and CreateToolhelp32Snapshot report failure as
// INVALID_HANDLE_VALUE, the others as null; both become an empty owner.
inline UniqueHandle AdoptHandle(HANDLE handle) {
  return UniqueHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using UniqueKey = std::unique_ptr<HKEY__, KeyCloser>;

struct LocalFreer {
  void operator()(void* block) const { LocalFree(block); }
};
template <typename T>
using LocalPtr = std::unique_ptr<T, LocalFreer>;

struct SidFreer {
  void operator()(void* sid) const { FreeSid(sid); }
};
using UniqueSid = std::unique_ptr<void, SidFreer>;

struct ComReleaser {
  void operator()(IUnknown* object) const { object->Release(); }
};
template <typename T>
using ComPtr = std::unique_ptr<T, ComReleaser>;

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;
