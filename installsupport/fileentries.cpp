#include "fileentries.h"

#include "trace.h"

#include <utility>
#include <vector>

namespace {

// Whole paths, in any letter case, as the file system compares names.
bool SamePathText(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Wine's GetFinalPathNameByHandleW cannot name a path of MAX_PATH
// characters or more (ERROR_MORE_DATA); the file object's own name, which
// Wine gives as the resolved "\??\C:\..." path, says the same there.
// Elsewhere it is a device path that matches no folder's final path, so an
// entry known only by it is taken for a link, and refused.
std::wstring ObjectPath(HANDLE handle) {
  using QueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
  auto query = reinterpret_cast<QueryObject>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
  if (query == nullptr) return std::wstring();
  // ObjectNameInformation (1): a UNICODE_STRING followed by its text.
  struct Name {
    USHORT length;
    USHORT maximumLength;
    wchar_t* buffer;
  };
  std::vector<char> block(sizeof(Name) + 65536 + sizeof(wchar_t));
  ULONG returned = 0;
  if (query(handle, 1, block.data(), static_cast<ULONG>(block.size()), &returned) != 0) return std::wstring();
  const Name* name = reinterpret_cast<const Name*>(block.data());
  std::wstring path(name->buffer, name->length / sizeof(wchar_t));
  if (path.compare(0, 4, L"\\??\\") != 0) return path;
  return path.substr(4);
}

// The path the handle's file was reached by after every link and short
// name was resolved, in its plain form: "\\?\C:\x" gives "C:\x" and
// "\\?\UNC\server\share" gives "\\server\share". Empty when the system
// cannot say.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD flags = FILE_NAME_NORMALIZED | VOLUME_NAME_DOS;
  DWORD length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), flags);
  if (length >= path.size()) {
    path.assign(length, L'\0');
    length = GetFinalPathNameByHandleW(handle, &path[0], static_cast<DWORD>(path.size()), flags);
  }
  if (length == 0 && GetLastError() == ERROR_MORE_DATA) return ObjectPath(handle);
  if (length == 0 || length >= path.size()) return std::wstring();
  path.resize(length);
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\" + path.substr(7);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

}  // namespace

void ReadFromHandle(FileEntry* entry) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(entry->handle.get(), &info)) {
    entry->error = GetLastError();
    entry->kind = EntryKind::kUnopened;
    return;
  }
  entry->attributes = info.dwFileAttributes;
  entry->links = info.nNumberOfLinks;
  entry->identity = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
  entry->finalPath = FinalPath(entry->handle.get());
  if (entry->finalPath.empty()) {
    entry->error = GetLastError();
    entry->kind = EntryKind::kUnopened;
    return;
  }
  entry->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::kFolder : EntryKind::kFile;
}

bool SamePath(const std::wstring& a, const std::wstring& b) { return SamePathText(a, b); }

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

FileEntry OpenEntry(const std::wstring& path, DWORD access, const std::wstring& parentFinal, bool folders,
                    DWORD share) {
  DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folders ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  UniqueHandle handle = AdoptHandle(
      CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle) {
    FileEntry entry;
    entry.error = GetLastError();
    if (entry.error == ERROR_FILE_NOT_FOUND || entry.error == ERROR_PATH_NOT_FOUND) {
      entry.kind = EntryKind::kMissing;
    } else if (entry.error == ERROR_CANT_RESOLVE_FILENAME) {
      // The system gives up on a chain of links that loops.
      entry.kind = EntryKind::kLink;
    } else {
      entry.kind = EntryKind::kUnopened;
    }
    return entry;
  }
  return EntryOfHandle(std::move(handle), path, parentFinal);
}

FileEntry EntryOfHandle(UniqueHandle handle, const std::wstring& path, const std::wstring& parentFinal) {
  FileEntry entry;
  entry.handle = std::move(handle);
  ReadFromHandle(&entry);
  if (entry.kind == EntryKind::kUnopened) return entry;
  if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    entry.kind = EntryKind::kLink;
    return entry;
  }
  if (parentFinal.empty()) return entry;
  // The entry as its folder lists it: its long name, and on Wine the only
  // place where a link to a folder shows as a reparse point.
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    entry.error = GetLastError();
    entry.kind = EntryKind::kUnopened;
    return entry;
  }
  FindClose(search);
  entry.listedName = found.cFileName;
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !SamePathText(entry.finalPath, JoinPath(parentFinal, entry.listedName))) {
    entry.kind = EntryKind::kLink;
  }
  return entry;
}

FileEntry OpenFolderFollowed(const std::wstring& path) {
  FileEntry entry;
  entry.handle = AdoptHandle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!entry.handle) {
    entry.error = GetLastError();
    entry.kind = EntryKind::kUnopened;
    return entry;
  }
  ReadFromHandle(&entry);
  return entry;
}

std::wstring EntryProblem(const std::wstring& path, const FileEntry& entry) {
  const std::wstring shown = ShownForTrace(path);
  if (entry.kind == EntryKind::kLink) {
    if (entry.error == ERROR_CANT_RESOLVE_FILENAME) {
      return shown + L" is a link that loops, which is never followed";
    }
    if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !entry.finalPath.empty() &&
        !SamePathText(entry.finalPath, path)) {
      return shown + L" leads to " + ShownForTrace(entry.finalPath) + L": it is a link, which is never followed";
    }
    return shown + L" is a link (reparse point), which is never followed";
  }
  if (entry.kind == EntryKind::kUnopened && !entry.finalPath.empty()) {
    // It opened, as something its folder does not list under this name.
    return shown + L" opens as " + ShownForTrace(entry.finalPath) +
           L", which its folder does not list under that name (error " + std::to_wstring(entry.error) + L")";
  }
  if (entry.kind == EntryKind::kUnopened) return shown + L" does not open (error " + std::to_wstring(entry.error) + L")";
  return std::wstring();
}

Attempts TryWhileInUse(const std::function<DWORD()>& attempt) {
  Attempts attempts;
  for (;;) {
    ++attempts.tries;
    attempts.error = attempt();
    if (attempts.error != ERROR_SHARING_VIOLATION || attempts.tries == kTriesWhileInUse) return attempts;
    Sleep(kPauseWhileInUseMs);
  }
}

std::wstring TriesText(const Attempts& attempts) {
  if (attempts.tries <= 1) return std::wstring();
  return L" after " + std::to_wstring(attempts.tries) + L" tries, in use";
}

DWORD DeleteOpenedEntry(FileEntry* entry) {
  HANDLE handle = entry->handle.get();
  bool readOnly = entry->kind == EntryKind::kFile && (entry->attributes & FILE_ATTRIBUTE_READONLY);
  // Zero leaves a time as it is; the attributes are set whole.
  FILE_BASIC_INFO basic = {};
  if (readOnly) {
    DWORD others = entry->attributes & ~FILE_ATTRIBUTE_READONLY;
    basic.FileAttributes = others != 0 ? others : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic));
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  DWORD error = SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition))
                    ? ERROR_SUCCESS
                    : GetLastError();
  // The attribute is the file's: it stays with a file that is not deleted,
  // and with another name's file, which only loses this name. The system
  // checks it when the deletion is asked for, not when it is completed.
  if (readOnly && (error != ERROR_SUCCESS || entry->links > 1)) {
    basic.FileAttributes = entry->attributes;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic));
  }
  entry->handle.reset();
  return error;
}

AfterDeletion SeenAfterDeletion(const std::wstring& path, const FileIdentity& identity, bool folder) {
  // Reading counts for sharing, so this open fails while anyone else holds
  // the entry; no sharing at all, so it fails whatever they share.
  DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  UniqueHandle handle = AdoptHandle(CreateFileW(path.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES, 0, nullptr,
                                                OPEN_EXISTING, flags, nullptr));
  if (!handle) {
    DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? AfterDeletion::kPending
                                                                           : AfterDeletion::kGone;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) return AfterDeletion::kStillThere;
  FileIdentity there{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, true};
  return SameIdentity(there, identity) ? AfterDeletion::kStillThere : AfterDeletion::kGone;
}
