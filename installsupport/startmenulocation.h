// The one place where a start-menu name is checked: the folder below the
// Programs folder that a name from relinfo.xml names, the scope that chose
// that Programs folder, the shortcut's path in it, and every rule that
// keeps what the start-menu code makes, writes, deletes and removes inside
// the start menu and out of the Startup folders: the name's own rules
// (startmenunames.h), the shell's path bound, no link of any kind, and the
// Programs and Startup folders of both scopes told by their identity.
// Creation, deletion (startmenu.h) and removal (folderremoval.h) take only
// such a location.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "fileentries.h"
#include "folderchain.h"
#include "outcome.h"
#include "text.h"

// What a start-menu step came to (outcome.h), so that its caller can tell
// without reading the trace; a deletion still pending names its file.
using StartMenuOutcome = Result;

struct StartMenuResult : Outcome {
  using Outcome::Outcome;
  StartMenuResult(const Outcome& outcome) : Outcome(outcome) {}

  std::wstring pendingPath;  // kPending: the shortcut whose deletion waits
  FileIdentity pendingIdentity;
  // kRefused by a folder of the chain, which the refusal traced: a later
  // step of the same run in the same chain is refused with it, untraced.
  bool refusedByTheChain = false;
};

// A failure of the shell or COM, with its code.
StartMenuResult ShellFailed(HRESULT code);

// A refusal by a folder of the chain, which was traced where it was found.
StartMenuResult RefusedByTheChain();

// A folder that no start-menu step may make a shortcut in, delete from or
// remove: the Programs folders and the Startup folders of both scopes. A
// shortcut in a Startup folder starts the application at every logon. Each
// is known by the path the shell gives for it, whether or not the folder is
// there yet (a user may set a Startup folder that does not exist, and the
// shell makes it later), resolved as Windows resolves a path; it is
// recognised by its identity while it is there, and by where it would be
// before a folder is made.
struct ProtectedFolder {
  const wchar_t* label;  // "the all-users Startup folder"
  bool startup = false;  // a Startup folder, which is not even the Programs folder a chain starts from
  std::wstring path;     // as the shell names it, resolved as Windows resolves it (FullPathName)
};

struct StartMenuLocation {
  int scope = 0;           // 1: all users, 0: this user (IsUserAdmin)
  std::wstring programs;   // that scope's Programs folder
  std::wstring relative;   // the resolved name: "" or "\A\B"
  std::wstring folder;     // programs + relative
  std::wstring shortcut;   // folder + "\" + the shortcut's file name; empty until named
  std::wstring what;       // how the trace calls the name: "start-menu folder", "start-menu path"
  std::wstring shown;      // the name as it was given
  std::vector<ProtectedFolder> protectedFolders;
};

// The all-users Programs folder for an administrator, the user's own
// otherwise (IsUserAdmin, asked afresh); null when the lookup fails. The
// lookup never creates the folder.
OwnedString LookUpProgramsFolder();

// The location a start-menu folder name names ("" for the Programs folder
// itself): kDone; kRefused, traced, when the name breaks its rules or its
// folder path would be kShellPathLimit characters or more; kSkipped, traced,
// when the Programs folder cannot be looked up. `what` names the name in
// the trace ("start-menu folder", "start-menu path"). Both programs locate
// the folder name from relinfo.xml by this, as it stands.
StartMenuResult LocateStartMenuFolder(const wchar_t* name, StartMenuLocation* location,
                                      const wchar_t* what = L"start-menu folder");

// The same at a scope already known (a run's, RunContext): 1 all users, 0
// this user.
StartMenuResult LocateStartMenuFolder(const wchar_t* name, int scope, StartMenuLocation* location,
                                      const wchar_t* what = L"start-menu folder");

// The same for the folder argument of the shortcut routines: "" or a
// backslash followed by the name; anything else is refused.
StartMenuResult LocateFolderArgument(const wchar_t* folderArgument, StartMenuLocation* location);

// The two rules that name a shortcut's file.
enum class ShortcutRule {
  kAsCreated,  // name, blank, revision, ".lnk": the blank even before an empty revision
  kAsDeleted,  // the blank and the revision only when the revision is not empty
};

// Sets the location's shortcut to name [+ " " + revision] + ".lnk" by the
// rule; kRefused, traced, for a revision that cannot be part of a file name.
StartMenuResult NameShortcut(StartMenuLocation* location, const wchar_t* name, const wchar_t* revision,
                             ShortcutRule rule);

// Walks the location's folder chain below its Programs folder (making the
// missing folders with `create`), holding every folder from its check until
// the walk is dropped (HeldFolder): the Programs folder is refused when it
// is a Startup folder, and every folder below it, opened without following
// a link, when it is one of the protected folders, by its identity,
// whatever its name (an 8.3 short name of a Startup folder moved into the
// Programs folder included); a missing folder is refused before it is made
// when it would be one, by its resolved path.
ChainWalk WalkStartMenuChain(const StartMenuLocation& location, bool create);

// The protected folder that this entry is, by its identity, or null; with
// `startupOnly`, only a Startup folder.
const ProtectedFolder* ProtectedFolderOf(const StartMenuLocation& location, const FileEntry& entry,
                                         bool startupOnly = false);

// The protected folder that a folder not there yet would be, made at this
// final path, or null.
const ProtectedFolder* ProtectedFolderToBe(const StartMenuLocation& location, const std::wstring& finalPath);

// Why the entry at a shortcut's path may not be saved over: a link, or a
// file with more than one name (a hard link: another name's file would be
// written through it); empty when it may.
std::wstring ShortcutSaveProblem(const std::wstring& path, const FileEntry& entry);

// Why it may not be deleted: a link. A second name (hard link) does not
// keep it: deleting one name never deletes the file another name keeps.
std::wstring ShortcutDeletionProblem(const std::wstring& path, const FileEntry& entry);

// "start menu: refused <what> "<shown>": <problem>".
void TraceRefusal(const std::wstring& what, const std::wstring& shown, const std::wstring& problem);
void TraceRefusal(const StartMenuLocation& location, const std::wstring& problem);
