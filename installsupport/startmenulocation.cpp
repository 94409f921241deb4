#include "startmenulocation.h"

#include "adminenv.h"
#include "startmenunames.h"
#include "trace.h"

#include <shlobj.h>

namespace {

OwnedString SpecialFolder(int id) {
  OwnedString folder = AllocateString(MAX_PATH + 1);
  if (!SHGetSpecialFolderPathW(nullptr, folder.get(), id, FALSE)) return nullptr;
  return folder;
}

OwnedString ProgramsFolderOf(int scope) {
  return SpecialFolder(scope == kMachineScope ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
}

// The protected folders that are there, each by the identity of what its
// path resolves to (links followed: a Startup folder that is itself a link
// protects the folder it leads to).
std::vector<ProtectedFolder> LookUpProtectedFolders() {
  const struct {
    int id;
    const wchar_t* label;
  } folders[] = {
      {CSIDL_COMMON_PROGRAMS, L"the all-users Programs folder"},
      {CSIDL_PROGRAMS, L"this user's Programs folder"},
      {CSIDL_COMMON_STARTUP, L"the all-users Startup folder"},
      {CSIDL_STARTUP, L"this user's Startup folder"},
  };
  std::vector<ProtectedFolder> found;
  for (const auto& folder : folders) {
    OwnedString path = SpecialFolder(folder.id);
    if (!path) continue;
    FileEntry entry = OpenFolderFollowed(path.get());
    if (entry.kind == EntryKind::kFolder) found.push_back(ProtectedFolder{folder.label, entry.identity});
  }
  return found;
}

}  // namespace

void TraceRefusal(const std::wstring& what, const std::wstring& shown, const std::wstring& problem) {
  if (TraceEnabled()) TraceEvent(L"start menu: refused " + what + L" " + QuotedForTrace(shown.c_str()) + L": " + problem);
}

void TraceRefusal(const StartMenuLocation& location, const std::wstring& problem) {
  TraceRefusal(location.what, location.shown, problem);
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

const ProtectedFolder* ProtectedFolderOf(const StartMenuLocation& location, const FileEntry& entry) {
  for (const ProtectedFolder& folder : location.protectedFolders) {
    if (SameIdentity(folder.identity, entry.identity)) return &folder;
  }
  return nullptr;
}

ChainWalk WalkStartMenuChain(const StartMenuLocation& location, bool create) {
  return WalkFolderChain(location.folder, location.programs.size(), create,
                         [&location](const std::wstring& path, const FileEntry& entry) {
                           const ProtectedFolder* folder = ProtectedFolderOf(location, entry);
                           return folder ? path + L" is " + folder->label : std::wstring();
                         });
}

std::wstring ShortcutEntryProblem(const std::wstring& path, const FileEntry& entry) {
  if (entry.kind == EntryKind::kLink) return EntryProblem(path, entry);
  if (entry.kind == EntryKind::kFile && entry.links > 1) {
    return path + L" has " + std::to_wstring(entry.links) +
           L" names (hard links), so another file would be written or deleted through it";
  }
  return std::wstring();
}
