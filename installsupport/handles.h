// Owners for the handles, keys, security objects, COM pointers, system
// strings and item lists that the library obtains, and for the COM
// apartment its callers hold, so that each is released on every path.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shtypes.h>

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
  // A close that fails (a write that could not be flushed) has no one to
  // tell: like every write of the library, the file is written as best it can.
  void operator()(FILE* file) const { (void)fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// A system string (BSTR), freed with SysFreeString.
struct BstrFreer {
  void operator()(wchar_t* text) const { SysFreeString(text); }
};
using UniqueBstr = std::unique_ptr<wchar_t, BstrFreer>;

// An item identifier list that the shell handed out; the shell allocates
// them with the task allocator.
struct ItemListFreer {
  void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};
using UniqueItemList = std::unique_ptr<ITEMIDLIST, ItemListFreer>;

// COM in the calling thread's apartment for the lifetime of the object. COM
// belongs to whoever calls the shell routines (the drivers, the tests): the
// library's routines only use the apartment they find. Uninitialises only
// what its own CoInitialize initialised, a nested one included.
class ComInitialization {
 public:
  ComInitialization() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComInitialization() {
    if (initialized_) CoUninitialize();
  }
  ComInitialization(const ComInitialization&) = delete;
  ComInitialization& operator=(const ComInitialization&) = delete;

 private:
  bool initialized_;
};
