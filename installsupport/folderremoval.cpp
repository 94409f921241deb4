#include "folderremoval.h"

#include "fileentries.h"
#include "folderchain.h"
#include "shellobjects.h"
#include "trace.h"

#include <shlwapi.h>

#include <cwchar>

namespace {

// Waits, within the in-use bound, while the deletion of the entry with this
// identity is pending (SeenAfterDeletion): a pending entry is still there
// under its name until the process that holds it lets go, as good as in
// use. What was seen last, and the tries in *attempts.
AfterDeletion AwaitDeletion(const std::wstring& path, const FileIdentity& identity, bool folder, Attempts* attempts) {
  AfterDeletion seen = AfterDeletion::kGone;
  *attempts = TryWhileInUse([&] {
    seen = SeenAfterDeletion(path, identity, folder);
    return seen == AfterDeletion::kPending ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
  });
  return seen;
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
    Attempts waited;
    AfterDeletion seen = AwaitDeletion(path, identity, true, &waited);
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
    Attempts attempts;
    AfterDeletion seen = AwaitDeletion(deletion.pendingPath, deletion.pendingIdentity, false, &attempts);
    if (seen == AfterDeletion::kPending) {
      stillPending += L"; the deletion of " + shown + L" is still pending" + TriesText(attempts);
    } else if (seen == AfterDeletion::kStillThere) {
      stillPending += L"; " + shown + L" is still there, its deletion did not take place";
    }
  }
  return stillPending;
}

}  // namespace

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
