#include "startmenulocation.h"

#include "adminenv.h"
#include "startmenunames.h"
#include "trace.h"

#include <shlobj.h>

#include <utility>

namespace {

OwnedString SpecialFolder(int id) {
  OwnedString folder = AllocateString(MAX_PATH + 1);
  if (!SHGetSpecialFolderPathW(nullptr, folder.get(), id, FALSE)) return nullptr;
  return folder;
}

OwnedString ProgramsFolderOf(int scope) {
  return SpecialFolder(scope == kMachineScope ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
}

// The protected folders, each by the path the shell gives for it whether
// or not it is there (SHGetSpecialFolderPathW fails for a folder that is
// not there yet, so the path is asked for without that check), resolved
// as Windows resolves a path.
std::vector<ProtectedFolder> LookUpProtectedFolders() {
  const struct {
    int id;
    const wchar_t* label;
    bool startup;
  } folders[] = {
      {CSIDL_COMMON_PROGRAMS, L"the all-users Programs folder", false},
      {CSIDL_PROGRAMS, L"this user's Programs folder", false},
      {CSIDL_COMMON_STARTUP, L"the all-users Startup folder", true},
      {CSIDL_STARTUP, L"this user's Startup folder", true},
  };
  std::vector<ProtectedFolder> found;
  for (const auto& folder : folders) {
    wchar_t path[MAX_PATH + 1] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, folder.id | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, path))) continue;
    std::wstring resolved = FullPathName(path);
    // A trailing separator names the same folder (a root keeps its own).
    if (resolved.size() > 3 && resolved.back() == L'\\') resolved.pop_back();
    if (!resolved.empty()) found.push_back(ProtectedFolder{folder.label, folder.startup, resolved});
  }
  return found;
}

// A folder that its folder lists under another name than the one it was
// reached by (in more than letter case) was reached by its short 8.3 name:
// it is another folder than the name names, and short names are the file
// system's to give, so the one configure reached need not be the one
// unconfigure reaches years later.
std::wstring AnotherNameProblem(const std::wstring& path, const FileEntry& entry) {
  std::wstring component = path.substr(path.rfind(L'\\') + 1);
  if (entry.listedName.empty() ||
      CompareStringOrdinal(component.c_str(), static_cast<int>(component.size()), entry.listedName.c_str(),
                           static_cast<int>(entry.listedName.size()), TRUE) == CSTR_EQUAL) {
    return std::wstring();
  }
  return ShownForTrace(path) + L" is the folder " + QuotedForTrace(entry.listedName.c_str()) +
         L" by another of its names (an 8.3 short name)";
}

// Where a folder that may not be there yet resolves to now: the final path
// of the nearest folder of its path that is there (links and short names
// resolved, as for any folder the walk passes), followed by the rest of
// its components as they stand. Empty when a file stands in its way.
std::wstring ResolvedAsItStands(const std::wstring& path) {
  std::wstring prefix = path;
  std::wstring rest;
  while (!prefix.empty()) {
    FileEntry entry = OpenFolderFollowed(prefix);
    if (entry.kind == EntryKind::kFolder) return rest.empty() ? entry.finalPath : JoinPath(entry.finalPath, rest);
    if (entry.error != ERROR_FILE_NOT_FOUND && entry.error != ERROR_PATH_NOT_FOUND) return std::wstring();
    size_t slash = prefix.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 >= prefix.size()) return std::wstring();
    std::wstring component = prefix.substr(slash + 1);
    if (!rest.empty()) component.append(L"\\").append(rest);
    rest = std::move(component);
    prefix.resize(slash);
    // A root keeps its backslash.
    if (!prefix.empty() && prefix.back() == L':') prefix.push_back(L'\\');
  }
  return std::wstring();
}

}  // namespace

void TraceRefusal(const std::wstring& what, const std::wstring& shown, const std::wstring& problem) {
  if (TraceEnabled()) TraceEvent(L"start menu: refused " + what + L" " + QuotedForTrace(shown.c_str()) + L": " + problem);
}

void TraceRefusal(const StartMenuLocation& location, const std::wstring& problem) {
  TraceRefusal(location.what, location.shown, problem);
}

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

OwnedString LookUpProgramsFolder() { return ProgramsFolderOf(IsUserAdmin()); }

StartMenuResult LocateStartMenuFolder(const wchar_t* name, StartMenuLocation* location, const wchar_t* what) {
  return LocateStartMenuFolder(name, IsUserAdmin(), location, what);
}

StartMenuResult LocateStartMenuFolder(const wchar_t* name, int scope, StartMenuLocation* location,
                                      const wchar_t* what) {
  *location = StartMenuLocation();
  location->what = what;
  location->shown = name;
  if (const wchar_t* problem = ResolveStartMenuFolderName(name, &location->relative)) {
    TraceRefusal(*location, problem);
    return {StartMenuOutcome::kRefused};
  }
  location->scope = scope;
  OwnedString programs = ProgramsFolderOf(location->scope);
  if (!programs) {
    if (TraceEnabled()) TraceEvent(L"start menu: the Programs folder could not be looked up; the step is skipped");
    return {StartMenuOutcome::kSkipped};
  }
  location->programs = programs.get();
  location->folder = location->programs + location->relative;
  if (location->folder.size() >= kShellPathLimit) {
    TraceRefusal(*location, L"its folder path would be " + std::to_wstring(location->folder.size()) +
                                L" characters, and the shell cannot find a folder path of " +
                                std::to_wstring(kShellPathLimit) + L" or more to remove it again");
    return {StartMenuOutcome::kRefused};
  }
  location->protectedFolders = LookUpProtectedFolders();
  return {StartMenuOutcome::kDone};
}

StartMenuResult LocateFolderArgument(const wchar_t* folderArgument, StartMenuLocation* location) {
  if (folderArgument[0] != L'\0' && folderArgument[0] != L'\\') {
    *location = StartMenuLocation();
    TraceRefusal(L"start-menu folder", folderArgument, L"it does not begin with a backslash");
    return {StartMenuOutcome::kRefused};
  }
  return LocateStartMenuFolder(folderArgument[0] == L'\0' ? folderArgument : folderArgument + 1, location);
}

StartMenuResult NameShortcut(StartMenuLocation* location, const wchar_t* name, const wchar_t* revision,
                             ShortcutRule rule) {
  if (const wchar_t* problem = ShortcutRevisionProblem(revision)) {
    TraceRefusal(L"shortcut revision", revision, problem);
    return {StartMenuOutcome::kRefused};
  }
  bool blank = rule == ShortcutRule::kAsCreated || revision[0] != L'\0';
  location->shortcut = location->folder + L"\\" + name + (blank ? L" " : L"") + revision + L".lnk";
  return {StartMenuOutcome::kDone};
}

const ProtectedFolder* ProtectedFolderOf(const StartMenuLocation& location, const FileEntry& entry,
                                         bool startupOnly) {
  for (const ProtectedFolder& folder : location.protectedFolders) {
    if (startupOnly && !folder.startup) continue;
    // Asked now: a Startup folder that was not there when the location was
    // found may be there by now, made by this run's walk or by anyone.
    FileEntry now = OpenFolderFollowed(folder.path);
    if (now.kind == EntryKind::kFolder && SameIdentity(now.identity, entry.identity)) return &folder;
  }
  return nullptr;
}

const ProtectedFolder* ProtectedFolderToBe(const StartMenuLocation& location, const std::wstring& finalPath) {
  for (const ProtectedFolder& folder : location.protectedFolders) {
    std::wstring resolved = ResolvedAsItStands(folder.path);
    if (!resolved.empty() && SamePath(resolved, finalPath)) return &folder;
  }
  return nullptr;
}

ChainWalk WalkStartMenuChain(const StartMenuLocation& location, bool create) {
  return WalkFolderChain(location.folder, location.programs.size(), create,
                         [&location](ChainStep step, const std::wstring& path, const FileEntry& entry) {
                           const ProtectedFolder* folder =
                               step == ChainStep::kToMake ? ProtectedFolderToBe(location, entry.finalPath)
                                                          : ProtectedFolderOf(location, entry, step == ChainStep::kBase);
                           if (folder != nullptr) {
                             return ShownForTrace(path) + (step == ChainStep::kToMake ? L" would be " : L" is ") +
                                    folder->label;
                           }
                           return step == ChainStep::kThere ? AnotherNameProblem(path, entry) : std::wstring();
                         });
}

std::wstring ShortcutDeletionProblem(const std::wstring& path, const FileEntry& entry) {
  return entry.kind == EntryKind::kLink ? EntryProblem(path, entry) : std::wstring();
}

std::wstring ShortcutSaveProblem(const std::wstring& path, const FileEntry& entry) {
  if (entry.kind == EntryKind::kLink) return EntryProblem(path, entry);
  if (entry.kind == EntryKind::kFile && entry.links > 1) {
    return ShownForTrace(path) + L" has " + std::to_wstring(entry.links) +
           L" names (hard links), so another file would be written through it";
  }
  return std::wstring();
}
