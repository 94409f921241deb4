#include "startmenu.h"

#include "trace.h"

#include <shlwapi.h>

#include <cwchar>
#include <utility>

namespace {

StartMenuResult ShellFailed(HRESULT code) {
  StartMenuResult result{StartMenuOutcome::kFailed};
  result.code = code;
  return result;
}

StartMenuResult RefusedByTheChain() {
  StartMenuResult result{StartMenuOutcome::kRefused};
  result.refusedByTheChain = true;
  return result;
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
                                                kShareAll, nullptr, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    DWORD error = GetLastError();
    *problem = ShownForTrace(path) + (error == ERROR_FILE_EXISTS
                                          ? std::wstring(L" names something that does not open (a link that leads nowhere?)")
                                          : L" could not be made (error " + std::to_wstring(error) + L")");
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

// A folder opened with the right to delete it, removed: "ok", "kept, not
// empty" or "failed (error N)", and the tries when it was in use. Once the
// system accepted the removal it is asked whether the folder went: one
// that another process still holds goes when that one lets go, which is
// waited for within the in-use bound (", pending" when it did not), and
// one that is still there was not removed ("failed, it is still there").
StartMenuResult RemoveOpenedFolder(const std::wstring& path, FileEntry* entry, const Attempts& attempts) {
  FileIdentity identity = entry->identity;
  DWORD error = DeleteOpenedEntry(entry);
  StartMenuResult result = OutcomeOf(error == ERROR_SUCCESS, error);
  if (error == ERROR_DIR_NOT_EMPTY) {
    // Kept, with the error that says why, unlike a folder the shell lists a
    // file in (RemoveFolderIfEmpty tells the two apart).
    result = Because(Result::kKept, L"not empty");
    result.error = error;
  }
  std::wstring after = TriesText(attempts);
  if (error == ERROR_SUCCESS) {
    AfterDeletion seen = AfterDeletion::kGone;
    Attempts waited = TryWhileInUse([&] {
      seen = SeenAfterDeletion(path, identity, true);
      return seen == AfterDeletion::kPending ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
    });
    if (seen == AfterDeletion::kPending) {
      result = {StartMenuOutcome::kPending};
      after += TriesText(waited);
    } else if (seen == AfterDeletion::kStillThere) {
      result = Because(Result::kFailed, L"it is still there after its removal was accepted");
    }
  }
  TraceOutcome(L"folder remove " + ShownForTrace(path), result, after);
  if (error == ERROR_SHARING_VIOLATION) result.outcome = StartMenuOutcome::kKept;
  return result;
}

// A folder opened for its removal, removed; or what stood there instead,
// traced: absent, kept when it is a file, or the error it did not open with
// (kept while in use).
StartMenuResult RemoveOpenedOrTell(const std::wstring& path, FileEntry* entry, const Attempts& attempts) {
  const std::wstring what = L"folder remove " + ShownForTrace(path);
  if (entry->kind == EntryKind::kMissing) {
    TraceOutcome(what, {Result::kAbsent});
    return {StartMenuOutcome::kAbsent};
  }
  if (entry->kind == EntryKind::kFile) {
    TraceOutcome(what, Because(Result::kKept, L"it is a file"));
    return {StartMenuOutcome::kKept, ERROR_DIRECTORY};
  }
  if (entry->kind != EntryKind::kFolder) {
    TraceOutcome(what, OutcomeOf(false, entry->error), TriesText(attempts));
    bool kept = entry->error == ERROR_SHARING_VIOLATION;
    return {kept ? StartMenuOutcome::kKept : StartMenuOutcome::kFailed, entry->error};
  }
  return RemoveOpenedFolder(path, entry, attempts);
}

// Opens a folder for its removal (tried again while in use) and tells what
// stands there; a link is refused, and so is another folder than
// `expected` (the identity its walk held), when one is given.
FileEntry OpenFolderForRemoval(const std::wstring& path, const std::wstring& parentFinal, const FileIdentity* expected,
                               Attempts* attempts, std::wstring* problem) {
  FileEntry entry;
  *attempts = TryWhileInUse([&] {
    entry = OpenEntry(path, DELETE, parentFinal, true);
    return entry.handle ? ERROR_SUCCESS : entry.error;
  });
  if (entry.kind == EntryKind::kLink) *problem = EntryProblem(path, entry);
  if (entry.kind == EntryKind::kFolder && expected != nullptr && !SameIdentity(entry.identity, *expected)) {
    *problem = ShownForTrace(path) + L" is another folder than it was a moment ago (" + ShownForTrace(entry.finalPath) + L")";
  }
  return entry;
}

// Removes one folder of a walk: the hold of its check is let go (it would
// refuse this run's own deletion), and the folder opened again for its
// removal is removed only when it is the folder that was held. Its parent
// stays held meanwhile, so the path still leads through the checked
// folders; a folder that stands there instead is refused.
StartMenuResult RemoveHeldFolder(const StartMenuLocation& location, const std::wstring& path,
                                 const std::wstring& parentFinal, HeldFolder* folder) {
  FileIdentity checked = folder->entry.identity;
  folder->entry.handle.reset();
  Attempts attempts;
  std::wstring problem;
  FileEntry entry = OpenFolderForRemoval(path, parentFinal, &checked, &attempts, &problem);
  if (!problem.empty()) {
    TraceRefusal(location, problem);
    return {StartMenuOutcome::kRefused};
  }
  return RemoveOpenedOrTell(path, &entry, attempts);
}

// RemoveFolderIfEmpty's removal of one folder: opened for deletion (tried
// again while in use), never through a link. Traced "folder remove <path>:
// ..." with its outcome.
StartMenuResult RemoveOneFolder(const std::wstring& path, const std::wstring& parentFinal) {
  Attempts attempts;
  std::wstring problem;
  FileEntry entry = OpenFolderForRemoval(path, parentFinal, nullptr, &attempts, &problem);
  if (!problem.empty()) {
    TraceRefusal(L"folder", path, problem);
    return {StartMenuOutcome::kRefused};
  }
  return RemoveOpenedOrTell(path, &entry, attempts);
}

// The shell's listing of a folder before its removal, traced when it keeps
// the folder: kDone when the shell lists no file in it.
StartMenuResult ShellListsNoFile(const std::wstring& path, const std::wstring& why) {
  ShellListing listing = ListFolderAsTheShellDoes(path.c_str());
  if (FAILED(listing.code)) {
    if (TraceEnabled()) {
      TraceEvent(L"folder kept " + ShownForTrace(path) + L": the shell could not list it (hr " + HresultText(listing.code) + L")");
    }
    return ShellFailed(listing.code);
  }
  if (listing.listsFile) {
    if (TraceEnabled()) TraceEvent(L"folder kept " + ShownForTrace(path) + L": it holds files" + why);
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
    const std::wstring shown = ShownForTrace(deletion.pendingPath);
    if (TraceEnabled()) TraceEvent(L"folder remove " + ShownForTrace(folder) + L": waiting for the pending deletion of " + shown);
    // Pending, the file is still there under its name until the process
    // that holds it lets go: as good as in use.
    AfterDeletion seen = AfterDeletion::kGone;
    Attempts attempts = TryWhileInUse([&] {
      seen = SeenAfterDeletion(deletion.pendingPath, deletion.pendingIdentity, false);
      return seen == AfterDeletion::kPending ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
    });
    if (seen == AfterDeletion::kPending) {
      stillPending += L"; the deletion of " + shown + L" is still pending" + TriesText(attempts);
    } else if (seen == AfterDeletion::kStillThere) {
      stillPending += L"; " + shown + L" is still there, its deletion did not take place";
    }
  }
  return stillPending;
}

}  // namespace

StartMenuResult SaveShortcutChecked(const std::wstring& path, const std::wstring& folderFinal,
                                    const ShortcutProperties& properties, SaveOutcome* save) {
  *save = SaveOutcome::kSaved;
  const std::wstring shown = ShownForTrace(path);
  FileEntry entry = OpenEntry(path, 0, folderFinal, true);
  std::wstring problem = ShortcutSaveProblem(path, entry);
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
    TraceOutcome(L"shortcut " + shown, missing);
  } else {
    TraceOutcome(L"shortcut save " + shown + L" -> " + ShownForTrace(properties.target), result);
  }
  return result;
}

StartMenuResult CreateShortcutAt(const StartMenuLocation& location, const ShortcutProperties& properties) {
  // Every folder of the chain stays held, from its check until the save
  // is done: on Windows none can be renamed or replaced meanwhile, so the
  // save goes into the folders that were checked.
  ChainWalk walk = WalkStartMenuChain(location, true);
  if (walk.end == ChainEnd::kFile) {
    TraceOutcome(L"folder create " + walk.where, Because(Result::kFailed, L"a file is in its place"));
    return {StartMenuOutcome::kFailed, ERROR_PATH_NOT_FOUND};
  }
  if (walk.end != ChainEnd::kWhole) {
    TraceRefusal(location, ChainProblem(walk));
    return {walk.end == ChainEnd::kMissing ? StartMenuOutcome::kFailed : StartMenuOutcome::kRefused, walk.createError};
  }
  for (size_t level = 0; level < walk.held.size(); ++level) {
    if (walk.held[level].held) continue;
    TraceRefusal(location, ShownForTrace(walk.finals[level]) + L" stays in use (" +
                               OutcomeText(OutcomeOf(false, walk.held[level].attempts.error)) +
                               TriesText(walk.held[level].attempts) + L"), so it cannot be held while the shortcut is saved");
    return {StartMenuOutcome::kRefused, walk.held[level].attempts.error};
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
  const std::wstring shown = ShownForTrace(path);
  // Held until the deletion is done, as for the save.
  ChainWalk walk = WalkStartMenuChain(location, false);
  if (walk.end == ChainEnd::kLink || walk.end == ChainEnd::kRefused || walk.end == ChainEnd::kUnopened) {
    TraceRefusal(location, ChainProblem(walk));
    return RefusedByTheChain();
  }
  // Through a file in the chain the open fails (error 3) as a deletion
  // would; a missing folder means no shortcut.
  std::wstring folderFinal = walk.end == ChainEnd::kWhole ? walk.finals.back() : std::wstring();
  FileEntry entry;
  Attempts attempts = TryWhileInUse([&] {
    entry = OpenEntry(path, DELETE | FILE_WRITE_ATTRIBUTES, folderFinal, false);
    return entry.handle ? ERROR_SUCCESS : entry.error;
  });
  std::wstring problem = ShortcutDeletionProblem(path, entry);
  if (!problem.empty()) {
    TraceRefusal(L"shortcut", path, problem);
    return {StartMenuOutcome::kRefused};
  }
  bool absent = entry.kind == EntryKind::kMissing && walk.end != ChainEnd::kFile;
  FileIdentity identity = entry.identity;
  DWORD error = entry.kind == EntryKind::kFile ? DeleteOpenedEntry(&entry) : entry.error;
  if (absent) {
    TraceOutcome(L"shortcut delete " + shown, {Result::kAbsent});
    return {StartMenuOutcome::kAbsent};
  }
  if (error != ERROR_SUCCESS) {
    TraceOutcome(L"shortcut delete " + shown, OutcomeOf(false, error), TriesText(attempts));
    return {StartMenuOutcome::kFailed, error};
  }
  // The system completes the deletion at the last close: gone, pending
  // while another process holds the file with its deletion shared (it
  // stays under its name until that one lets go), or still there.
  AfterDeletion seen = SeenAfterDeletion(path, identity, false);
  if (seen == AfterDeletion::kStillThere) {
    StartMenuResult stayed = Because(Result::kFailed, L"it is still there after its deletion was accepted");
    TraceOutcome(L"shortcut delete " + shown, stayed, TriesText(attempts));
    return stayed;
  }
  bool pending = seen == AfterDeletion::kPending;
  TraceOutcome(L"shortcut delete " + shown, {}, TriesText(attempts) + (pending ? L", pending" : L""));
  if (!pending) return {StartMenuOutcome::kDone};
  StartMenuResult result{StartMenuOutcome::kPending};
  result.pendingPath = path;
  result.pendingIdentity = identity;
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
    // The second name lies in the same chain, which was just refused.
    if (results.back().refusedByTheChain) break;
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
  // This run's deletion was refused by the chain, and traced why: the
  // folder is not removed either, and the refusal is not traced again.
  for (const StartMenuResult& deletion : deletions) {
    if (deletion.refusedByTheChain) return RefusedByTheChain();
  }
  // Held from their check until the removal is done: each removal deletes
  // the folder that was checked.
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
      return RefusedByTheChain();
  }
  std::wstring stillPending = AwaitPendingDeletions(location.folder, deletions);
  StartMenuResult listed = ShellListsNoFile(location.folder, stillPending);
  if (listed.outcome != StartMenuOutcome::kDone) return listed;

  // held[0] is the Programs folder, held[k] the k-th folder below it.
  std::wstring path = location.folder;
  size_t level = walk.held.size() - 1;
  StartMenuResult removed = RemoveHeldFolder(location, path, walk.finals[level - 1], &walk.held[level]);
  // Only a folder that this run removed takes its emptied parents along: a
  // parent of a folder that was never there, or stays, is left alone.
  // Each parent goes once it is left empty, stopping below the Programs
  // folder; a parent that holds anything, hidden files and subfolders
  // included, stays and ends the climb.
  for (StartMenuResult step = removed; step.outcome == StartMenuOutcome::kDone && --level > 0;) {
    path.resize(path.rfind(L'\\'));
    step = RemoveHeldFolder(location, path, walk.finals[level - 1], &walk.held[level]);
  }
  return removed;
}

StartMenuResult RemoveFolderTheShellListsEmpty(const std::wstring& path) {
  // The path as Windows resolves it (relative, with forward slashes or
  // "..\\"), for the shell, which parses only a full path of backslashes,
  // and for the removal, which must find the folder its resolved parent
  // lists: the parent is the resolved path's, not the text's.
  std::wstring resolved = FullPathName(path);
  if (resolved.empty()) resolved = path;
  if (resolved.size() > 3 && resolved.back() == L'\\') resolved.pop_back();
  StartMenuResult listed = ShellListsNoFile(resolved, std::wstring());
  if (listed.outcome != StartMenuOutcome::kDone) return listed;
  std::wstring parent = resolved;
  PathRemoveFileSpecW(&parent[0]);
  parent.resize(std::wcslen(parent.c_str()));
  FileEntry folder = OpenFolderFollowed(parent);
  return RemoveOneFolder(resolved, folder.finalPath);
}
