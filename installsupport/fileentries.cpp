#include "fileentries.h"

#include "outcome.h"

#include <shlwapi.h>

#include <utility>
#include <vector>

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

}  // namespace

bool SamePath(const std::wstring& a, const std::wstring& b) { return SamePathText(a, b); }

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'\\') return folder + name;
  return folder + L"\\" + name;
}

FileEntry OpenEntry(const std::wstring& path, DWORD access, const std::wstring& parentFinal, bool folders) {
  DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | (folders ? FILE_FLAG_BACKUP_SEMANTICS : 0);
  UniqueHandle handle = AdoptHandle(
      CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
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
  if (entry.kind == EntryKind::kLink) {
    if (entry.error == ERROR_CANT_RESOLVE_FILENAME) {
      return path + L" is a link that loops, which is never followed";
    }
    if (!(entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !entry.finalPath.empty() &&
        !SamePathText(entry.finalPath, path)) {
      return path + L" leads to " + entry.finalPath + L": it is a link, which is never followed";
    }
    return path + L" is a link (reparse point), which is never followed";
  }
  if (entry.kind == EntryKind::kUnopened && !entry.finalPath.empty()) {
    // It opened, as something its folder does not list under this name.
    return path + L" opens as " + entry.finalPath + L", which its folder does not list under that name (error " +
           std::to_wstring(entry.error) + L")";
  }
  if (entry.kind == EntryKind::kUnopened) return path + L" does not open (error " + std::to_wstring(entry.error) + L")";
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
  if (error != ERROR_SUCCESS && readOnly) {
    basic.FileAttributes = entry->attributes;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof(basic));
  }
  entry->handle.reset();
  return error;
}

namespace {

ChainEnd EndAt(EntryKind kind) {
  switch (kind) {
    case EntryKind::kMissing: return ChainEnd::kMissing;
    case EntryKind::kFile: return ChainEnd::kFile;
    case EntryKind::kLink: return ChainEnd::kLink;
    case EntryKind::kUnopened: return ChainEnd::kUnopened;
    case EntryKind::kFolder: break;
  }
  return ChainEnd::kWhole;
}

}  // namespace

ChainWalk WalkFolderChain(const std::wstring& path, size_t baseLength, bool create,
                          const std::function<std::wstring(const std::wstring&, const FileEntry&)>& check) {
  ChainWalk walk;
  // The walk holds no folder open when it is done: a folder removed next
  // would otherwise stay until the walk's handle closed.
  auto ended = [&walk](ChainEnd end) {
    walk.end = end;
    walk.entry.handle.reset();
    return std::move(walk);
  };
  walk.where = path.substr(0, baseLength);
  walk.entry = OpenFolderFollowed(walk.where);
  if (walk.entry.kind != EntryKind::kFolder) {
    return ended(walk.entry.kind == EntryKind::kFile ? ChainEnd::kFile : ChainEnd::kUnopened);
  }
  walk.finals.push_back(walk.entry.finalPath);
  for (size_t end = baseLength; end < path.size();) {
    size_t begin = path.find_first_not_of(L'\\', end);
    if (begin == std::wstring::npos) break;
    end = path.find(L'\\', begin);
    if (end == std::wstring::npos) end = path.size();
    walk.where = path.substr(0, end);
    walk.entry = OpenEntry(walk.where, 0, walk.finals.back(), true);
    if (create && walk.entry.kind == EntryKind::kMissing) {
      BOOL created = CreateDirectoryW(walk.where.c_str(), nullptr);
      DWORD error = GetLastError();
      TraceOutcome(L"folder create " + walk.where, CreationOutcome(created != FALSE, error));
      if (!created) walk.createError = error;
      // Whatever stands there now, made here or by someone else meanwhile.
      walk.entry = OpenEntry(walk.where, 0, walk.finals.back(), true);
    } else if (create && walk.entry.kind == EntryKind::kFolder) {
      TraceOutcome(L"folder create " + walk.where, {Result::kExists});
    }
    if (walk.entry.kind != EntryKind::kFolder) return ended(EndAt(walk.entry.kind));
    if (check) walk.refusal = check(walk.where, walk.entry);
    if (!walk.refusal.empty()) return ended(ChainEnd::kRefused);
    walk.finals.push_back(walk.entry.finalPath);
  }
  return ended(ChainEnd::kWhole);
}

std::wstring FullPathName(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (length >= full.size()) {
    full.assign(length, L'\0');
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  }
  full.resize(length < full.size() ? length : 0);
  return full;
}

ChainWalk MakeFolderChain(const std::wstring& path) {
  // The path as Windows resolves it (a forward slash is a separator, "."
  // and ".." are taken away), so that the walk makes the folders Windows
  // would.
  std::wstring full = FullPathName(path);
  const wchar_t* belowRoot = full.empty() ? nullptr : PathSkipRootW(full.c_str());
  if (belowRoot == nullptr) {
    ChainWalk walk;
    walk.end = ChainEnd::kMissing;
    walk.where = path;
    TraceOutcome(L"folder create " + path, Because(Result::kFailed, L"it has no root"));
    return walk;
  }
  ChainWalk walk = WalkFolderChain(full, static_cast<size_t>(belowRoot - full.c_str()), true, nullptr);
  if (walk.end != ChainEnd::kWhole) {
    bool refused = walk.end == ChainEnd::kLink || walk.end == ChainEnd::kUnopened;
    TraceOutcome(L"folder create " + walk.where, Because(refused ? Result::kRefused : Result::kFailed, ChainProblem(walk)));
  }
  return walk;
}

int CreateFolderChain(const wchar_t* path) {
  MakeFolderChain(path);
  return 0;
}

std::wstring ChainProblem(const ChainWalk& walk) {
  switch (walk.end) {
    case ChainEnd::kWhole:
      return std::wstring();
    case ChainEnd::kMissing:
      // A folder that was to be made and still does not open: on Wine a
      // link that leads nowhere looks like nothing at all.
      if (walk.createError != ERROR_SUCCESS) {
        return walk.where + L" could not be made (error " + std::to_wstring(walk.createError) +
               L"), and nothing opens there";
      }
      return walk.where + L" is not there";
    case ChainEnd::kFile:
      return walk.where + L" is a file, not a folder";
    case ChainEnd::kRefused:
      return walk.refusal;
    case ChainEnd::kLink:
    case ChainEnd::kUnopened:
      break;
  }
  return EntryProblem(walk.where, walk.entry);
}
