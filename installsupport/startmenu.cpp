#include "startmenu.h"

#include "trace.h"

#include <shlwapi.h>

#include <utility>

namespace {

StartMenuResult ShellFailed(HRESULT code) {
  StartMenuResult result{StartMenuOutcome::kFailed};
  result.code = code;
  return result;
}

std::wstring HexCode(HRESULT code) {
  wchar_t text[16];
  swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(code));
  return text;
}

// A missing shortcut file made new and empty, so that nothing else can
// stand at its path when the shell saves over it. False, with the reason,
// when something that does not open is there already (on Wine, a link
// that leads nowhere) or the new file is not where it was meant to be.
bool MakeShortcutFileNew(const std::wstring& path, const std::wstring& folderFinal, FileIdentity* made,
                         std::wstring* problem) {
  // An exclusive creation follows no link: it fails on one that leads
  // nowhere instead of making its target.
  UniqueHandle handle = AdoptHandle(CreateFileW(path.c_str(), GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    DWORD error = GetLastError();
    *problem = error == ERROR_FILE_EXISTS ? path + L" names something that does not open (a link that leads nowhere?)"
                                          : path + L" could not be made (error " + std::to_wstring(error) + L")";
    return false;
  }
  FileEntry entry = EntryOfHandle(std::move(handle), path, folderFinal);
  if (entry.kind != EntryKind::kFile) {
    // Made through a folder that was swapped for a link since the walk:
    // the new, empty file is this call's own, and goes again.
    *problem = EntryProblem(path, entry);
    if (entry.handle) DeleteOpenedEntry(&entry);
    return false;
  }
  *made = entry.identity;
  return true;
}

// The empty file MakeShortcutFileNew made, deleted again after a failed
// save; anything else that stands there by now stays.
void RemoveUnsavedFile(const std::wstring& path, const std::wstring& folderFinal, const FileIdentity& made) {
  FileEntry entry = OpenEntry(path, DELETE, folderFinal, false);
  LARGE_INTEGER size = {};
  if (entry.kind == EntryKind::kFile && SameIdentity(entry.identity, made) &&
      GetFileSizeEx(entry.handle.get(), &size) && size.QuadPart == 0) {
    DeleteOpenedEntry(&entry);
  }
}

// A folder's removal: done, kept when it is not empty, or failed.
Outcome RemovalOutcome(DWORD error) {
  return error == ERROR_DIR_NOT_EMPTY ? Because(Result::kKept, L"not empty") : OutcomeOf(error == ERROR_SUCCESS, error);
}

// Removes one folder that the shell lists no file in: opened for deletion
// (tried again while in use), never through a link, never a protected
// folder, and, when `expectedFinal` is given, only the folder the walk found
// there. Traced "folder remove <path>: ..." with its outcome.
StartMenuResult RemoveOneFolder(const std::wstring& path, const std::wstring& parentFinal,
                                const std::wstring& expectedFinal, const StartMenuLocation* location) {
  FileEntry entry;
  Attempts attempts = TryWhileInUse([&] {
    entry = OpenEntry(path, DELETE, parentFinal, true);
    return entry.handle ? ERROR_SUCCESS : entry.error;
  });
  std::wstring problem;
  if (entry.kind == EntryKind::kLink) problem = EntryProblem(path, entry);
  if (entry.kind == EntryKind::kFolder && !expectedFinal.empty() && !SamePath(entry.finalPath, expectedFinal)) {
    problem = path + L" is another folder than it was a moment ago (" + entry.finalPath + L")";
  }
  if (entry.kind == EntryKind::kFolder && location != nullptr) {
    if (const ProtectedFolder* folder = ProtectedFolderOf(*location, entry)) problem = path + L" is " + folder->label;
  }
  if (!problem.empty()) {
    TraceRefusal(location ? location->what : std::wstring(L"folder"), location ? location->shown : path, problem);
    return {StartMenuOutcome::kRefused};
  }
  if (entry.kind == EntryKind::kMissing) {
    TraceOutcome(L"folder remove " + path, {Result::kAbsent});
    return {StartMenuOutcome::kAbsent};
  }
  if (entry.kind == EntryKind::kFile) {
    TraceOutcome(L"folder remove " + path, Because(Result::kKept, L"it is a file"));
    return {StartMenuOutcome::kKept, ERROR_DIRECTORY};
  }
  DWORD error = entry.kind == EntryKind::kFolder ? DeleteOpenedEntry(&entry) : entry.error;
  TraceOutcome(L"folder remove " + path, RemovalOutcome(error), TriesText(attempts));
  if (error == ERROR_SUCCESS) return {StartMenuOutcome::kDone};
  bool kept = error == ERROR_DIR_NOT_EMPTY || error == ERROR_SHARING_VIOLATION;
  return {kept ? StartMenuOutcome::kKept : StartMenuOutcome::kFailed, error};
}

// The shell's listing of a folder before its removal, traced when it keeps
// the folder: kDone when the shell lists no file in it.
StartMenuResult ShellListsNoFile(const std::wstring& path, const std::wstring& why) {
  ShellListing listing = ListFolderAsTheShellDoes(path.c_str());
  if (FAILED(listing.code)) {
    if (TraceEnabled()) {
      TraceEvent(L"folder kept " + path + L": the shell could not list it (hr " + HexCode(listing.code) + L")");
    }
    return ShellFailed(listing.code);
  }
  if (listing.listsFile) {
    if (TraceEnabled()) TraceEvent(L"folder kept " + path + L": it holds files" + why);
    return {StartMenuOutcome::kKept};
  }
  return {StartMenuOutcome::kDone};
}

// Waits, within the in-use bound, until none of this run's pending
// deletions in the folder is still there; the reason it waited in vain,
// for the trace, or empty.
std::wstring AwaitPendingDeletions(const std::wstring& folder, const std::vector<StartMenuResult>& deletions) {
  std::wstring stillPending;
  for (const StartMenuResult& deletion : deletions) {
    if (deletion.outcome != StartMenuOutcome::kPending) continue;
    if (TraceEnabled()) TraceEvent(L"folder remove " + folder + L": waiting for the pending deletion of " + deletion.pendingPath);
    // Pending, the file is still there under its name (Windows refuses to
    // open it meanwhile): as good as in use.
    Attempts attempts = TryWhileInUse([&deletion] {
      FileEntry entry = OpenEntry(deletion.pendingPath, 0, std::wstring(), false);
      bool there = (entry.kind == EntryKind::kFile && SameIdentity(entry.identity, deletion.pendingIdentity)) ||
                   entry.error == ERROR_ACCESS_DENIED;
      return there ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
    });
    if (attempts.error != ERROR_SUCCESS) {
      stillPending += L"; the deletion of " + deletion.pendingPath + L" is still pending" + TriesText(attempts);
    }
  }
  return stillPending;
}

}  // namespace

StartMenuResult SaveShortcutChecked(const std::wstring& path, const std::wstring& folderFinal,
                                    const ShortcutProperties& properties, SaveOutcome* save) {
  *save = SaveOutcome::kSaved;
  FileEntry entry = OpenEntry(path, 0, folderFinal, true);
  std::wstring problem = ShortcutEntryProblem(path, entry);
  FileIdentity made;
  if (problem.empty() && entry.kind == EntryKind::kMissing) {
    MakeShortcutFileNew(path, folderFinal, &made, &problem);
  } else if (problem.empty() && entry.kind == EntryKind::kUnopened) {
    problem = EntryProblem(path, entry);
  }
  if (!problem.empty()) {
    TraceRefusal(L"shortcut", path, problem);
    return {StartMenuOutcome::kRefused};
  }
  entry.handle.reset();
  // A folder in its place is left to the save, which fails on it.
  SaveResult saved = SaveShellLink(path.c_str(), properties);
  *save = saved.outcome;
  if (saved.outcome != SaveOutcome::kSaved && made.known) RemoveUnsavedFile(path, folderFinal, made);
  StartMenuResult result = saved.outcome == SaveOutcome::kSaved ? StartMenuResult() : ShellFailed(saved.code);
  if (saved.outcome == SaveOutcome::kNoShellLink || saved.outcome == SaveOutcome::kNoPersistFile) {
    Outcome missing = result;
    missing.detail = saved.outcome == SaveOutcome::kNoShellLink ? L"no shell link object"
                                                                 : L"the shell link object has no persist interface";
    TraceOutcome(L"shortcut " + path, missing);
  } else {
    TraceOutcome(L"shortcut save " + path + L" -> " + properties.target, result);
  }
  return result;
}

StartMenuResult CreateShortcutAt(const StartMenuLocation& location, const ShortcutProperties& properties) {
  ChainWalk walk = WalkStartMenuChain(location, true);
  if (walk.end == ChainEnd::kFile) {
    TraceOutcome(L"folder create " + walk.where, Because(Result::kFailed, L"a file is in its place"));
    return {StartMenuOutcome::kFailed, ERROR_PATH_NOT_FOUND};
  }
  if (walk.end != ChainEnd::kWhole) {
    TraceRefusal(location, ChainProblem(walk));
    return {walk.end == ChainEnd::kMissing ? StartMenuOutcome::kFailed : StartMenuOutcome::kRefused, walk.createError};
  }
  SaveOutcome save;
  return SaveShortcutChecked(location.shortcut, walk.finals.back(), properties, &save);
}

StartMenuResult CreateStartMenuShortcutAt(StartMenuLocation location, const wchar_t* targetDirectory,
                                          const wchar_t* targetFile, const wchar_t* arguments,
                                          const wchar_t* iconFile, const wchar_t* workingDirectory,
                                          const wchar_t* name, const wchar_t* description, int showCommand,
                                          const wchar_t* revision) {
  StartMenuResult named = NameShortcut(&location, name, revision, ShortcutRule::kAsCreated);
  if (named.outcome != StartMenuOutcome::kDone) return named;
  OwnedString target = ConcatStrings({L"\"", targetDirectory, targetFile, L"\""});
  return CreateShortcutAt(location, {target.get(), arguments, workingDirectory, description, iconFile, 0, showCommand});
}

StartMenuResult DeleteShortcutAt(const StartMenuLocation& location) {
  const std::wstring& path = location.shortcut;
  ChainWalk walk = WalkStartMenuChain(location, false);
  if (walk.end == ChainEnd::kLink || walk.end == ChainEnd::kRefused || walk.end == ChainEnd::kUnopened) {
    TraceRefusal(location, ChainProblem(walk));
    return {StartMenuOutcome::kRefused};
  }
  // Through a file in the chain the open fails (error 3) as a deletion
  // would; a missing folder means no shortcut.
  std::wstring folderFinal = walk.end == ChainEnd::kWhole ? walk.finals.back() : std::wstring();
  FileEntry entry;
  Attempts attempts = TryWhileInUse([&] {
    entry = OpenEntry(path, DELETE | FILE_WRITE_ATTRIBUTES, folderFinal, false);
    return entry.handle ? ERROR_SUCCESS : entry.error;
  });
  std::wstring problem = ShortcutEntryProblem(path, entry);
  if (!problem.empty()) {
    TraceRefusal(L"shortcut", path, problem);
    return {StartMenuOutcome::kRefused};
  }
  bool absent = entry.kind == EntryKind::kMissing && walk.end != ChainEnd::kFile;
  DWORD error = entry.kind == EntryKind::kFile ? DeleteOpenedEntry(&entry) : entry.error;
  if (absent) {
    TraceOutcome(L"shortcut delete " + path, {Result::kAbsent});
    return {StartMenuOutcome::kAbsent};
  }
  if (error != ERROR_SUCCESS) {
    TraceOutcome(L"shortcut delete " + path, OutcomeOf(false, error), TriesText(attempts));
    return {StartMenuOutcome::kFailed, error};
  }
  // Deleted while another process holds it with deletion shared: the file
  // stays under its name until that one closes it.
  FileEntry after = OpenEntry(path, 0, folderFinal, false);
  bool pending = (after.kind == EntryKind::kFile && SameIdentity(after.identity, entry.identity)) ||
                 after.error == ERROR_ACCESS_DENIED;
  TraceOutcome(L"shortcut delete " + path, {}, TriesText(attempts) + (pending ? L", pending" : L""));
  if (!pending) return {StartMenuOutcome::kDone};
  StartMenuResult result{StartMenuOutcome::kPending};
  result.pendingPath = path;
  result.pendingIdentity = entry.identity;
  return result;
}

std::vector<StartMenuResult> DeleteShortcutOfReadRevision(const StartMenuLocation& location, const wchar_t* name,
                                                          const wchar_t* revision) {
  std::vector<StartMenuResult> results;
  for (ShortcutRule rule : {ShortcutRule::kAsDeleted, ShortcutRule::kAsCreated}) {
    if (rule == ShortcutRule::kAsCreated && revision[0] != L'\0') break;
    StartMenuLocation shortcut = location;
    StartMenuResult named = NameShortcut(&shortcut, name, revision, rule);
    results.push_back(named.outcome == StartMenuOutcome::kDone ? DeleteShortcutAt(shortcut) : named);
  }
  return results;
}

StartMenuResult RemoveFolderAt(const StartMenuLocation& location, const std::vector<StartMenuResult>& deletions) {
  // An empty name (or separators only) names the Programs folder itself,
  // which is never ours to remove.
  if (location.relative.empty()) {
    if (TraceEnabled()) TraceEvent(L"start menu: no start-menu folder named, so none is removed");
    return {StartMenuOutcome::kSkipped};
  }
  ChainWalk walk = WalkStartMenuChain(location, false);
  switch (walk.end) {
    case ChainEnd::kWhole:
      break;
    case ChainEnd::kMissing:
      // Not there, so not removed by this run: its parents stay as they are.
      TraceOutcome(L"folder remove " + location.folder, {Result::kAbsent});
      return {StartMenuOutcome::kAbsent};
    case ChainEnd::kFile:
      TraceOutcome(L"folder remove " + location.folder, Because(Result::kKept, walk.where + L" is a file"));
      return {StartMenuOutcome::kKept};
    default:
      TraceRefusal(location, ChainProblem(walk));
      return {StartMenuOutcome::kRefused};
  }
  std::wstring stillPending = AwaitPendingDeletions(location.folder, deletions);
  StartMenuResult listed = ShellListsNoFile(location.folder, stillPending);
  if (listed.outcome != StartMenuOutcome::kDone) return listed;

  // finals[0] is the Programs folder's, finals[k] the k-th folder's below it.
  std::wstring path = location.folder;
  size_t level = walk.finals.size() - 1;
  StartMenuResult removed = RemoveOneFolder(path, walk.finals[level - 1], walk.finals[level], &location);
  // Only a folder that this run removed takes its emptied parents along: a
  // parent of a folder that was never there, or stays, is left alone.
  // Each parent goes once it is left empty, stopping below the Programs
  // folder; a parent that holds anything, hidden files and subfolders
  // included, stays and ends the climb.
  for (StartMenuResult step = removed; step.outcome == StartMenuOutcome::kDone && --level > 0;) {
    path.resize(path.rfind(L'\\'));
    step = RemoveOneFolder(path, walk.finals[level - 1], walk.finals[level], &location);
  }
  return removed;
}

StartMenuResult RemoveFolderTheShellListsEmpty(const std::wstring& path) {
  StartMenuResult listed = ShellListsNoFile(path, std::wstring());
  if (listed.outcome != StartMenuOutcome::kDone) return listed;
  // Its folder, to tell a link from the folder it names.
  std::wstring parent = FullPathName(path);
  if (parent.empty()) parent.push_back(L'\0');
  PathRemoveBackslashW(&parent[0]);
  PathRemoveFileSpecW(&parent[0]);
  FileEntry folder = OpenFolderFollowed(parent.c_str());
  return RemoveOneFolder(path, folder.finalPath, std::wstring(), nullptr);
}
