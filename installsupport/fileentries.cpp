#include "fileentries.h"

#include "outcome.h"
#include "trace.h"

#include <shlwapi.h>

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

namespace {

// Holds one folder of a walk: opened without following a link (the base:
// followed, as the shell names it), without its deletion shared, tried
// again while in use; when it stays in use beyond the bound, it is only
// opened to be checked, from a handle that holds nothing (the attributes
// alone take no part in sharing).
HeldFolder HoldFolder(const std::wstring& path, const std::wstring& parentFinal, bool base) {
  auto open = [&](DWORD access, DWORD share) {
    if (!base) return OpenEntry(path, access, parentFinal, true, share);
    FileEntry entry;
    entry.handle = AdoptHandle(CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!entry.handle) {
      entry.error = GetLastError();
      entry.kind = entry.error == ERROR_FILE_NOT_FOUND || entry.error == ERROR_PATH_NOT_FOUND ? EntryKind::kMissing
                                                                                               : EntryKind::kUnopened;
      return entry;
    }
    ReadFromHandle(&entry);
    return entry;
  };
  HeldFolder folder;
  folder.attempts = TryWhileInUse([&] {
    folder.entry = open(FILE_LIST_DIRECTORY | SYNCHRONIZE, kShareAllButDeletion);
    return folder.entry.handle ? ERROR_SUCCESS : folder.entry.error;
  });
  if (folder.attempts.error != ERROR_SHARING_VIOLATION) {
    folder.held = static_cast<bool>(folder.entry.handle);
    return folder;
  }
  folder.entry = open(0, kShareAll);
  return folder;
}

// A folder this walk made and its check then refused, removed again: the
// folder that was made (by its identity), if it is still empty.
void UndoMadeFolder(const std::wstring& path, const std::wstring& parentFinal, HeldFolder* folder) {
  FileIdentity made = folder->entry.identity;
  folder->entry.handle.reset();
  FileEntry entry = OpenEntry(path, DELETE, parentFinal, true);
  DWORD error = entry.kind == EntryKind::kFolder && SameIdentity(entry.identity, made) ? DeleteOpenedEntry(&entry)
                                                                                       : ERROR_FILE_NOT_FOUND;
  if (error == ERROR_SUCCESS && SeenAfterDeletion(path, made, true) == AfterDeletion::kStillThere) {
    error = ERROR_FILE_EXISTS;
  }
  Outcome removed = DeletionOutcome(error == ERROR_SUCCESS, error);
  if (error == ERROR_FILE_EXISTS) removed = Because(Result::kFailed, L"it is still there after its removal was accepted");
  TraceOutcome(L"folder remove " + ShownForTrace(path), removed, L" (made by this walk for a chain that is not used)");
}

}  // namespace

ChainWalk WalkFolderChain(const std::wstring& path, size_t baseLength, bool create, const ChainCheck& check) {
  ChainWalk walk;
  auto ended = [&walk](ChainEnd end) {
    walk.end = end;
    walk.entry.handle.reset();
    if (end != ChainEnd::kWhole) {
      // What this walk made for a chain that is not to be used goes again,
      // the deepest first.
      for (size_t level = walk.held.size(); level-- > 1;) {
        HeldFolder& folder = walk.held[level];
        if (folder.made) UndoMadeFolder(folder.path, walk.finals[level - 1], &folder);
      }
    }
    return std::move(walk);
  };
  auto passed = [&walk](HeldFolder folder) {
    walk.finals.push_back(folder.entry.finalPath);
    walk.held.push_back(std::move(folder));
  };
  walk.where = path.substr(0, baseLength);
  HeldFolder base = HoldFolder(walk.where, std::wstring(), true);
  if (base.entry.kind != EntryKind::kFolder) {
    walk.entry = std::move(base.entry);
    return ended(walk.entry.kind == EntryKind::kFile ? ChainEnd::kFile : ChainEnd::kUnopened);
  }
  if (check) walk.refusal = check(ChainStep::kBase, walk.where, base.entry);
  if (!walk.refusal.empty()) return ended(ChainEnd::kRefused);
  base.path = walk.where;
  passed(std::move(base));
  for (size_t end = baseLength; end < path.size();) {
    size_t begin = path.find_first_not_of(L'\\', end);
    if (begin == std::wstring::npos) break;
    end = path.find(L'\\', begin);
    if (end == std::wstring::npos) end = path.size();
    walk.where = path.substr(0, end);
    HeldFolder folder = HoldFolder(walk.where, walk.finals.back(), false);
    bool made = false;
    if (create && folder.entry.kind == EntryKind::kMissing) {
      FileEntry toMake;
      toMake.finalPath = JoinPath(walk.finals.back(), path.substr(begin, end - begin));
      if (check) walk.refusal = check(ChainStep::kToMake, walk.where, toMake);
      if (!walk.refusal.empty()) return ended(ChainEnd::kRefused);
      BOOL created = CreateDirectoryW(walk.where.c_str(), nullptr);
      DWORD error = GetLastError();
      TraceOutcome(L"folder create " + ShownForTrace(walk.where), CreationOutcome(created != FALSE, error));
      if (!created) walk.createError = error;
      made = created != FALSE;
      // Whatever stands there now, made here or by someone else meanwhile.
      folder = HoldFolder(walk.where, walk.finals.back(), false);
    } else if (create && folder.entry.kind == EntryKind::kFolder) {
      TraceOutcome(L"folder create " + ShownForTrace(walk.where), {Result::kExists});
    }
    if (folder.entry.kind != EntryKind::kFolder) {
      walk.entry = std::move(folder.entry);
      return ended(EndAt(walk.entry.kind));
    }
    if (check) walk.refusal = check(ChainStep::kThere, walk.where, folder.entry);
    if (!walk.refusal.empty()) {
      if (made) UndoMadeFolder(walk.where, walk.finals.back(), &folder);
      return ended(ChainEnd::kRefused);
    }
    folder.made = made;
    folder.path = walk.where;
    passed(std::move(folder));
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
    TraceOutcome(L"folder create " + ShownForTrace(path), Because(Result::kFailed, L"it has no root"));
    return walk;
  }
  ChainWalk walk = WalkFolderChain(full, static_cast<size_t>(belowRoot - full.c_str()), true, nullptr);
  if (walk.end != ChainEnd::kWhole) {
    bool refused = walk.end == ChainEnd::kLink || walk.end == ChainEnd::kUnopened;
    TraceOutcome(L"folder create " + ShownForTrace(walk.where),
                 Because(refused ? Result::kRefused : Result::kFailed, ChainProblem(walk)));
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
        return ShownForTrace(walk.where) + L" could not be made (error " + std::to_wstring(walk.createError) +
               L"), and nothing opens there";
      }
      return ShownForTrace(walk.where) + L" is not there";
    case ChainEnd::kFile:
      return ShownForTrace(walk.where) + L" is a file, not a folder";
    case ChainEnd::kRefused:
      return walk.refusal;
    case ChainEnd::kLink:
    case ChainEnd::kUnopened:
      break;
  }
  return EntryProblem(walk.where, walk.entry);
}
