#include "startmenu.h"

#include "fileentries.h"
#include "folderchain.h"
#include "trace.h"

#include <utility>

namespace {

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
