#include "folderchain.h"

#include "outcome.h"
#include "trace.h"

#include <shlwapi.h>

#include <utility>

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
