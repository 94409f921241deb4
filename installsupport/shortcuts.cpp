#include "shortcuts.h"

#include "paths.h"
#include "releaseinfo.h"
#include "folderchain.h"
#include "folderremoval.h"
#include "startmenu.h"
#include "text.h"

#include <shlwapi.h>

#include <cwchar>

namespace {

bool Located(const StartMenuResult& result) { return result.outcome == StartMenuOutcome::kDone; }

// The deletion by one rule, for the folder argument of the routines.
void DeleteShortcutByRule(const wchar_t* folder, const wchar_t* name, const wchar_t* revision, ShortcutRule rule) {
  StartMenuLocation location;
  // The order matters: NameShortcut works on the location that LocateFolderArgument has filled,
  // and && keeps it from running on an unfilled one.
  if (Located(LocateFolderArgument(folder, &location)) && Located(NameShortcut(&location, name, revision, rule))) {
    DeleteShortcutAt(location);
  }
}

int DeleteShortcutOfReadRevision(const wchar_t* folder, const wchar_t* name, const wchar_t* revision) {
  StartMenuLocation location;
  // The inner call takes a StartMenuLocation, so it resolves to the overload outside this
  // namespace and is no recursion.
  if (Located(LocateFolderArgument(folder, &location))) DeleteShortcutOfReadRevision(location, name, revision);
  return 0;
}

void RemoveNamedFolder(const wchar_t* name, const wchar_t* what) {
  StartMenuLocation location;
  if (Located(LocateStartMenuFolder(name, &location, what))) RemoveFolderAt(location, {});
}

}  // namespace

int GetProgramsFolder(wchar_t* buffer, int size) {
  // Emptied before the lookup, so a buffer that proves too small, or a failed lookup, leaves an
  // empty text and not old contents.
  if (size > 0 && buffer != nullptr) buffer[0] = L'\0';
  OwnedString folder = LookUpProgramsFolder();
  // A failed lookup gives the empty text, by the same convention: a caller
  // that asks again with room for the terminator gets 0.
  int needed = folder ? static_cast<int>(std::wcslen(folder.get())) + 1 : 1;
  if (buffer == nullptr || size < needed) return needed;
  // The count includes the terminator: a folder of 20 characters needs 21, and a size of 20 has
  // already returned 21 above without copying.
  if (folder) std::wmemcpy(buffer, folder.get(), needed);
  return 0;
}

int CreateShortcutFile(const wchar_t* path, const wchar_t* target, const wchar_t* arguments,
                       const wchar_t* workingDirectory, const wchar_t* description,
                       const wchar_t* iconFile, int iconIndex, int showCommand) {
  // Worked on as a copy because the cut is made in place, while the full path is still needed for
  // the save.
  OwnedString folder = CopyString(path);
  // A bare file name lies in the current folder: no folder of its name is
  // made in its place.
  if (!StripLastComponent(folder.get())) folder = CopyString(L".");
  // The cut leaves the separator at the end: "C:\A\x.lnk" becomes "C:\A\" and, after this call,
  // "C:\A".
  PathRemoveBackslashW(folder.get());
  // What CreateFolderChain does, keeping its walk: no shortcut is saved
  // in a folder it did not reach.
  ChainWalk chain = MakeFolderChain(folder.get());
  // An incomplete chain also returns 0, so 0 does not prove that the shortcut exists.
  if (chain.end != ChainEnd::kWhole) return 0;
  SaveOutcome save;
  StartMenuResult saved =
      SaveShortcutChecked(path, chain.finals.back(),
                          {target, arguments, workingDirectory, description, iconFile, iconIndex, showCommand}, &save);
  // A failed save and a missing shell link object go unreported.
  return save == SaveOutcome::kNoPersistFile ? saved.code : 0;
}

int CreateStartMenuShortcut(const wchar_t* targetDirectory, const wchar_t* targetFile,
                            const wchar_t* arguments, const wchar_t* iconFile,
                            const wchar_t* workingDirectory, const wchar_t* folder,
                            const wchar_t* name, const wchar_t* description, int showCommand,
                            const wchar_t* revision) {
  StartMenuLocation location;
  if (Located(LocateFolderArgument(folder, &location))) {
    CreateStartMenuShortcutAt(location, targetDirectory, targetFile, arguments, iconFile, workingDirectory, name,
                              description, showCommand, revision);
  }
  return 0;
}

int CreateShortcutFixedRevision(const wchar_t* targetDirectory, const wchar_t* targetFile,
                                const wchar_t* arguments, const wchar_t* iconFile,
                                const wchar_t* workingDirectory, const wchar_t* folder,
                                const wchar_t* name, const wchar_t* description, int showCommand) {
  // The constant is "18.1", not the "18.2" of kDottedRelease, so the name "App" gives "App
  // 18.1.lnk".
  return CreateStartMenuShortcut(targetDirectory, targetFile, arguments, iconFile, workingDirectory,
                                 folder, name, description, showCommand, kFixedShortcutRevision);
}

int CreateShortcutGlobalRevision(const wchar_t* targetDirectory, const wchar_t* targetFile,
                                 const wchar_t* arguments, const wchar_t* iconFile,
                                 const wchar_t* workingDirectory, const wchar_t* folder,
                                 const wchar_t* name, const wchar_t* description, int showCommand) {
  // Holds the text until the creation call returns, since only a raw pointer is passed on. A
  // missing file or key gives an empty revision, and the shortcut is then named "App .lnk", with
  // the blank kept.
  OwnedString revision = QueryShortcutRevision();
  return CreateStartMenuShortcut(targetDirectory, targetFile, arguments, iconFile, workingDirectory,
                                 folder, name, description, showCommand, revision.get());
}

int CreateShortcutLocalRevision(const wchar_t* targetDirectory, const wchar_t* targetFile,
                                const wchar_t* arguments, const wchar_t* iconFile,
                                const wchar_t* workingDirectory, const wchar_t* folder,
                                const wchar_t* name, const wchar_t* description, int showCommand) {
  OwnedString revision = QueryLocalShortcutRevision();
  return CreateStartMenuShortcut(targetDirectory, targetFile, arguments, iconFile, workingDirectory,
                                 folder, name, description, showCommand, revision.get());
}

int DeleteStartMenuShortcut(const wchar_t* folder, const wchar_t* name, const wchar_t* revision) {
  // With an empty revision this rule yields "App.lnk", where kAsCreated yields "App .lnk"; with
  // "18.1" both yield "App 18.1.lnk".
  DeleteShortcutByRule(folder, name, revision, ShortcutRule::kAsDeleted);
  return 0;
}

int DeleteShortcutAsCreated(const wchar_t* folder, const wchar_t* name, const wchar_t* revision) {
  DeleteShortcutByRule(folder, name, revision, ShortcutRule::kAsCreated);
  return 0;
}

int DeleteShortcutGlobalRevision(const wchar_t* folder, const wchar_t* name) {
  OwnedString revision = QueryShortcutRevision();
  // A revision read from a file may be empty, so this takes the path that also covers the creation
  // rule's name, not the single-rule deletion.
  return DeleteShortcutOfReadRevision(folder, name, revision.get());
}

int DeleteShortcutFixedRevision(const wchar_t* folder, const wchar_t* name) {
  // The constant is not empty, so the creation and deletion rules agree on the name and one
  // deletion is enough.
  return DeleteStartMenuShortcut(folder, name, kFixedShortcutRevision);
}

int DeleteShortcutNoRevision(const wchar_t* folder, const wchar_t* name) {
  return DeleteStartMenuShortcut(folder, name, L"");
}

int DeleteShortcutLocalRevision(const wchar_t* folder, const wchar_t* name) {
  OwnedString revision = QueryLocalShortcutRevision();
  return DeleteShortcutOfReadRevision(folder, name, revision.get());
}

int DeleteFilePlainAndQuoted(const wchar_t* path) {
  OwnedString quoted = ConcatStrings({L"\"", path, L"\""});
  BOOL plain = DeleteFileW(path);
  // Both results are stored before they are combined; calling inside the || would skip the quoted
  // form whenever the plain one succeeded.
  BOOL inQuotes = DeleteFileW(quoted.get());
  return (plain || inQuotes) ? 0 : E_FAIL;
}

int RemoveFolderIfEmpty(const wchar_t* path) {
  if (!PathFileExistsW(path)) return E_FAIL;
  StartMenuResult result = RemoveFolderTheShellListsEmpty(path);
  // The code is passed on only when it is itself a failure; a kFailed outcome with a succeeding
  // code falls through to 0.
  if (result.outcome == StartMenuOutcome::kFailed && FAILED(result.code)) return result.code;
  // Kept because the shell lists a file; kept otherwise (not empty, in use)
  // still counts as an attempted removal.
  if (result.outcome == StartMenuOutcome::kKept && result.error == ERROR_SUCCESS) return 80;
  return 0;
}

int RemoveProgramsFolderIfEmpty(const wchar_t* name) {
  RemoveNamedFolder(name, L"start-menu folder");
  return 0;
}

int RemoveProgramsPathIfEmpty(const wchar_t* relativePath) {
  // An empty path is refused here too, as its first character is the terminator. The pointer is
  // read unchecked, so it must not be null.
  if (relativePath[0] != L'\\') {
    TraceRefusal(L"start-menu path", relativePath, L"it does not begin with a backslash");
    return 0;
  }
  // Skipping the backslash turns "\Vendor\Product" into "Vendor\Product", the form a folder name
  // has in RemoveProgramsFolderIfEmpty.
  RemoveNamedFolder(relativePath + 1, L"start-menu path");
  return 0;
}
