#include "shortcuts.h"

#include "adminenv.h"
#include "handles.h"
#include "releaseinfo.h"
#include "shortcuts_internal.h"
#include "startmenunames.h"
#include "trace.h"

#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>

namespace {

void TraceRefusal(const wchar_t* what, const wchar_t* text, const std::wstring& problem) {
  if (TraceEnabled()) TraceEvent(std::wstring(L"start menu: refused ") + what + L" " + QuotedForTrace(text) + L": " + problem);
}

OwnedString SpecialFolder(int id) {
  OwnedString folder = AllocateString(MAX_PATH + 1);
  if (!SHGetSpecialFolderPathW(nullptr, folder.get(), id, FALSE)) return nullptr;
  return folder;
}

// A path as Windows resolves it, without a trailing backslash (a drive root
// keeps its own), so that two spellings of one folder compare equal.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD written = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  if (written >= full.size()) {
    full.assign(written, L'\0');
    written = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
  }
  if (written == 0 || written >= full.size()) return path;
  full.resize(written);
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

// Whole paths, in any letter case, as the file system compares names.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool IsAtOrBelow(const std::wstring& path, const std::wstring& folder) {
  if (path.size() < folder.size() || !SamePath(path.substr(0, folder.size()), folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == L'\\';
}

// The Startup folders of both scopes and the folders below them: a shortcut
// in a Startup folder runs at every logon, and the removal of an emptied
// folder below one would climb to it.
bool ReachesStartupFolder(const std::wstring& path) {
  std::wstring full = FullPath(path);
  for (int id : {CSIDL_STARTUP, CSIDL_COMMON_STARTUP}) {
    OwnedString startup = SpecialFolder(id);
    if (startup && IsAtOrBelow(full, FullPath(startup.get()))) return true;
  }
  return false;
}

// Folders that no removal may take: the Programs folders of both scopes and
// their Startup folders.
bool IsProtectedFolder(const std::wstring& path) {
  std::wstring full = FullPath(path);
  for (int id : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_STARTUP}) {
    OwnedString folder = SpecialFolder(id);
    if (folder && SamePath(full, FullPath(folder.get()))) return true;
  }
  return false;
}

// Another process may hold a start-menu file or folder for a moment without
// sharing its deletion: Wine's menu builder reads every shortcut just saved,
// and on Windows the shell, the search indexer and virus scanners do alike.
// A deletion or removal refused as in use is tried again, a bounded number
// of times (about a second in all), before it counts as failed.
constexpr int kTriesWhileInUse = 20;
constexpr DWORD kPauseWhileInUseMs = 50;

// Runs the attempt until it succeeds, fails for another reason, or has been
// tried kTriesWhileInUse times; returns the number of tries and sets *error
// to the last failure's error (ERROR_SUCCESS on success).
template <typename Attempt>
int TryWhileInUse(Attempt attempt, DWORD* error) {
  for (int tries = 1;; ++tries) {
    if (attempt()) {
      *error = ERROR_SUCCESS;
      return tries;
    }
    *error = GetLastError();
    if (*error != ERROR_SHARING_VIOLATION || tries == kTriesWhileInUse) return tries;
    Sleep(kPauseWhileInUseMs);
  }
}

// The trace's outcome of a removal: "ok", "kept, not empty" or "failed
// (error N)", and how many tries it took when the path was in use.
std::wstring RemovalOutcome(bool removed, DWORD error, int tries) {
  std::wstring outcome = removed ? L"ok" : error == ERROR_DIR_NOT_EMPTY ? L"kept, not empty" : TraceOutcome(false, error);
  if (tries > 1) outcome += L" after " + std::to_wstring(tries) + L" tries, in use";
  return outcome;
}

// What stands at a path of the start menu.
enum class Entry { Missing, Folder, File, Link };

Entry EntryAt(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Entry::Missing;
  // A reparse point (a junction, a symbolic link, a mount point) leads
  // elsewhere: whatever is done through it is done to another folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return Entry::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Entry::Folder : Entry::File;
}

std::wstring LinkProblem(const std::wstring& path) {
  return path + L" is a link (reparse point), which the start menu never follows";
}

// A start-menu folder below the Programs folder: the Programs folder, the
// resolved name ("" or "\A\B") and the two joined.
struct StartMenuFolder {
  std::wstring programs;
  std::wstring relative;
  std::wstring path;
};

// The prefix of the folder's path that ends with the component ending at
// `end` of the relative path.
std::wstring ChainPath(const StartMenuFolder& folder, size_t end) {
  return folder.programs + folder.relative.substr(0, end);
}

size_t NextComponentEnd(const std::wstring& relative, size_t end) {
  size_t next = relative.find(L'\\', end + 1);
  return next == std::wstring::npos ? relative.size() : next;
}

// The first entry of the folder's chain below the Programs folder that is
// not a plain folder, and where it stands; Entry::Folder when there is none.
Entry InspectFolderChain(const StartMenuFolder& folder, std::wstring* where) {
  for (size_t end = 0; end < folder.relative.size();) {
    end = NextComponentEnd(folder.relative, end);
    *where = ChainPath(folder, end);
    Entry entry = EntryAt(*where);
    if (entry != Entry::Folder) return entry;
  }
  return Entry::Folder;
}

OwnedString LookUpProgramsFolderTraced() {
  OwnedString programs = LookUpProgramsFolder();
  if (!programs && TraceEnabled()) TraceEvent(L"start menu: the Programs folder could not be looked up; the step is skipped");
  return programs;
}

// The folder that a resolved name names below this Programs folder, or false
// (traced) when its path is too long for the shell to find it again or it
// reaches a Startup folder.
bool PlaceBelowPrograms(const std::wstring& programs, const std::wstring& relative, const wchar_t* what,
                        const wchar_t* shown, StartMenuFolder* folder) {
  std::wstring path = programs + relative;
  if (path.size() >= kShellPathLimit) {
    TraceRefusal(what, shown, L"its folder path would be " + std::to_wstring(path.size()) +
                                  L" characters, and the shell cannot find a folder path of " +
                                  std::to_wstring(kShellPathLimit) + L" or more to remove it again");
    return false;
  }
  if (ReachesStartupFolder(path)) {
    TraceRefusal(what, shown, L"it names the Startup folder or a folder in it");
    return false;
  }
  *folder = StartMenuFolder{programs, relative, path};
  return true;
}

// The start-menu folder of a shortcut with this folder argument ("" or "\"
// and the folder name) and revision, or false when one is refused (traced)
// or the Programs folder cannot be looked up.
bool StartMenuFolderForShortcut(const wchar_t* folder, const wchar_t* revision, StartMenuFolder* result) {
  const wchar_t* what = L"start-menu folder";
  if (folder[0] != L'\0' && folder[0] != L'\\') {
    TraceRefusal(what, folder, L"it does not begin with a backslash");
    return false;
  }
  std::wstring relative;
  if (const wchar_t* problem = ResolveStartMenuFolderName(folder[0] == L'\0' ? folder : folder + 1, &relative)) {
    TraceRefusal(what, folder, problem);
    return false;
  }
  if (const wchar_t* problem = ShortcutRevisionProblem(revision)) {
    TraceRefusal(L"shortcut revision", revision, problem);
    return false;
  }
  OwnedString programs = LookUpProgramsFolderTraced();
  return programs && PlaceBelowPrograms(programs.get(), relative, what, folder, result);
}

// The shortcut's file by the creation rule (the blank always precedes the
// revision, even an empty one) or by the deletion rule (the blank and the
// revision only when the revision is not empty).
std::wstring ShortcutPath(const StartMenuFolder& folder, const wchar_t* name, const wchar_t* revision, bool asCreated) {
  bool blank = asCreated || revision[0] != L'\0';
  return folder.path + L"\\" + name + (blank ? L" " : L"") + revision + L".lnk";
}

// Creates the folder's chain below the Programs folder, from the top down in
// a loop, so that no name deepens the stack. False, traced, when a link or a
// file stands in the chain or a folder cannot be made.
bool CreateStartMenuFolderChain(const StartMenuFolder& folder, const wchar_t* shown) {
  for (size_t end = 0; end < folder.relative.size();) {
    end = NextComponentEnd(folder.relative, end);
    std::wstring path = ChainPath(folder, end);
    Entry entry = EntryAt(path);
    if (entry == Entry::Missing) {
      BOOL created = CreateDirectoryW(path.c_str(), nullptr);
      DWORD error = GetLastError();
      if (TraceEnabled()) TraceEvent(L"folder create " + path + L": " + TraceCreateOutcome(created != FALSE, error));
      // Whatever stands there now, made here or by someone else meanwhile.
      entry = EntryAt(path);
    } else if (entry == Entry::Folder && TraceEnabled()) {
      TraceEvent(L"folder create " + path + L": exists");
    }
    if (entry == Entry::Link) {
      TraceRefusal(L"start-menu folder", shown, LinkProblem(path));
      return false;
    }
    if (entry == Entry::File) {
      if (TraceEnabled()) TraceEvent(L"folder create " + path + L": failed, a file is in its place");
      return false;
    }
    if (entry == Entry::Missing) return false;
  }
  return true;
}

// Saves the link; the folder must exist. 0, or the failing code when the
// persist interface is not available.
int SaveShortcutFile(const wchar_t* path, const wchar_t* target, const wchar_t* arguments,
                     const wchar_t* workingDirectory, const wchar_t* description, const wchar_t* iconFile,
                     int iconIndex, int showCommand) {
  CoInitialize(nullptr);
  IShellLinkW* created = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&created)))) {
    if (TraceEnabled()) TraceEvent(std::wstring(L"shortcut ") + path + L": no shell link object");
    return 0;
  }
  ComPtr<IShellLinkW> link(created);
  link->SetPath(target);
  link->SetArguments(arguments);
  link->SetWorkingDirectory(workingDirectory);
  link->SetDescription(description);
  link->SetIconLocation(iconFile, iconIndex);
  link->SetShowCmd(showCommand);

  IPersistFile* persisted = nullptr;
  HRESULT queried = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persisted));
  if (FAILED(queried)) return queried;
  ComPtr<IPersistFile> file(persisted);

  BSTR savePath = SysAllocString(path);
  HRESULT saved = file->Save(savePath, TRUE);
  SysFreeString(savePath);
  if (TraceEnabled()) {
    TraceEvent(std::wstring(L"shortcut save ") + path + L" -> " + target + L": " +
               (SUCCEEDED(saved) ? std::wstring(L"ok") : L"failed (hr " + std::to_wstring(saved) + L")"));
  }
  return 0;
}

// Deletes the shortcut file of a start-menu folder as DeleteFilePlainAndQuoted
// does: never through a link, also when read-only (configure's own shortcut,
// made so since), tried again while in use, and traced with its outcome:
// "ok", "absent" when neither it nor its folder is there, else "failed
// (error N)" with the plain deletion's error (the quoted name is never a
// valid one, so its error says nothing).
void DeleteShortcutFile(const StartMenuFolder& folder, const std::wstring& path, const wchar_t* shown) {
  std::wstring where;
  Entry chain = InspectFolderChain(folder, &where);
  if (chain == Entry::Link) {
    TraceRefusal(L"start-menu folder", shown, LinkProblem(where));
    return;
  }
  DWORD attributes = GetFileAttributesW(path.c_str());
  DWORD lookupError = GetLastError();
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    TraceRefusal(L"shortcut", path.c_str(), LinkProblem(path));
    return;
  }
  bool absent = attributes == INVALID_FILE_ATTRIBUTES && chain != Entry::File &&
                (lookupError == ERROR_FILE_NOT_FOUND || lookupError == ERROR_PATH_NOT_FOUND);
  bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                  (attributes & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  DWORD error = ERROR_SUCCESS;
  int tries = TryWhileInUse([&path] { return DeleteFileW(path.c_str()) != FALSE; }, &error);
  bool deleted = error == ERROR_SUCCESS;
  OwnedString quoted = ConcatStrings({L"\"", path.c_str(), L"\""});
  deleted = DeleteFileW(quoted.get()) || deleted;
  if (!deleted && readOnly) SetFileAttributesW(path.c_str(), attributes);
  if (TraceEnabled()) {
    TraceEvent(L"shortcut delete " + path + L": " +
               (deleted ? RemovalOutcome(true, error, tries) : absent ? L"absent" : RemovalOutcome(false, error, tries)));
  }
}

void DeleteShortcutByRule(const wchar_t* folder, const wchar_t* name, const wchar_t* revision, bool asCreated) {
  StartMenuFolder place;
  if (!StartMenuFolderForShortcut(folder, revision, &place)) return;
  DeleteShortcutFile(place, ShortcutPath(place, name, revision, asCreated), folder);
}

// The deletion of a shortcut whose revision is read from release
// information: with an empty revision the deletion rule names "name.lnk",
// while the creation twin made "name .lnk" (its rule keeps the blank), so
// that one goes too.
int DeleteShortcutOfReadRevision(const wchar_t* folder, const wchar_t* name, const wchar_t* revision) {
  DeleteStartMenuShortcut(folder, name, revision);
  if (revision[0] == L'\0') DeleteShortcutAsCreated(folder, name, revision);
  return 0;
}

struct ShellFreer {
  IMalloc* allocator;
  void operator()(ITEMIDLIST* list) const {
    if (list != nullptr) allocator->Free(list);
  }
};

// What became of a folder that the shell was asked about.
enum class Removal { Removed, HoldsFiles, NotRemoved, Missing, ShellFailed };

struct RemovalResult {
  Removal outcome;
  HRESULT code;  // the failing COM code for ShellFailed
};

// RemoveFolderIfEmpty, telling apart what its result folds together.
RemovalResult RemoveIfShellListsNoFile(const wchar_t* path) {
  if (!PathFileExistsW(path)) return {Removal::Missing, E_FAIL};
  CoInitialize(nullptr);

  IShellFolder* created = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellDesktop, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder,
                                reinterpret_cast<void**>(&created));
  if (FAILED(hr)) return {Removal::ShellFailed, hr};
  ComPtr<IShellFolder> desktopObject(created);

  IShellFolder* fetched = nullptr;
  hr = SHGetDesktopFolder(&fetched);
  if (FAILED(hr)) return {Removal::ShellFailed, hr};
  ComPtr<IShellFolder> desktop(fetched);

  IMalloc* rawAllocator = nullptr;
  hr = SHGetMalloc(&rawAllocator);
  if (FAILED(hr)) return {Removal::ShellFailed, hr};
  ComPtr<IMalloc> allocator(rawAllocator);

  // ParseDisplayName wants a writable name.
  OwnedString name = CopyString(path);
  ITEMIDLIST* parsed = nullptr;
  hr = desktop->ParseDisplayName(nullptr, nullptr, name.get(), nullptr, &parsed, nullptr);
  if (FAILED(hr)) return {Removal::ShellFailed, hr};
  std::unique_ptr<ITEMIDLIST, ShellFreer> list(parsed, ShellFreer{allocator.get()});

  IShellFolder* bound = nullptr;
  hr = desktop->BindToObject(list.get(), nullptr, IID_IShellFolder, reinterpret_cast<void**>(&bound));
  if (FAILED(hr)) return {Removal::ShellFailed, hr};
  ComPtr<IShellFolder> folder(bound);

  // Non-folder items only, hidden ones not included: a folder whose only
  // files are hidden reads as empty, and the removal then fails on its own.
  IEnumIDList* enumerated = nullptr;
  hr = folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &enumerated);
  if (FAILED(hr)) return {Removal::ShellFailed, hr};
  // S_FALSE, with or without an enumerator, is how the shell reports a
  // folder with nothing to enumerate.
  ComPtr<IEnumIDList> items(enumerated);
  bool holdsFile = false;
  if (hr != S_FALSE && items) {
    ITEMIDLIST* item = nullptr;
    ULONG count = 0;
    HRESULT next = items->Next(1, &item, &count);
    std::unique_ptr<ITEMIDLIST, ShellFreer> firstItem(item, ShellFreer{allocator.get()});
    holdsFile = next != S_FALSE;
  }
  // The enumerator and the folder hold the folder open; both go before it
  // is removed.
  items.reset();
  folder.reset();
  if (holdsFile) {
    if (TraceEnabled()) TraceEvent(std::wstring(L"folder kept ") + path + L": it holds files");
    return {Removal::HoldsFiles, S_OK};
  }
  // What _wrmdir does, keeping the system's error for the trace.
  DWORD error = ERROR_SUCCESS;
  int tries = TryWhileInUse([path] { return RemoveDirectoryW(path) != FALSE; }, &error);
  bool removed = error == ERROR_SUCCESS;
  if (TraceEnabled()) TraceEvent(std::wstring(L"folder remove ") + path + L": " + RemovalOutcome(removed, error, tries));
  return {removed ? Removal::Removed : Removal::NotRemoved, S_OK};
}

}  // namespace

OwnedString LookUpProgramsFolder() {
  return SpecialFolder(IsUserAdmin() ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
}

int GetProgramsFolder(wchar_t* buffer, int size) {
  if (size > 0 && buffer != nullptr) buffer[0] = L'\0';
  OwnedString folder = LookUpProgramsFolder();
  // A failed lookup gives the empty text, by the same convention: a caller
  // that asks again with room for the terminator gets 0.
  int needed = folder ? static_cast<int>(std::wcslen(folder.get())) + 1 : 1;
  if (buffer == nullptr || size < needed) return needed;
  if (folder) std::wmemcpy(buffer, folder.get(), needed);
  return 0;
}

int CreateShortcutFile(const wchar_t* path, const wchar_t* target, const wchar_t* arguments,
                       const wchar_t* workingDirectory, const wchar_t* description,
                       const wchar_t* iconFile, int iconIndex, int showCommand) {
  CoInitialize(nullptr);
  OwnedString folder = CopyString(path);
  StripLastComponent(folder.get());
  PathRemoveBackslashW(folder.get());
  CreateFolderChain(folder.get());
  return SaveShortcutFile(path, target, arguments, workingDirectory, description, iconFile, iconIndex, showCommand);
}

int CreateStartMenuShortcut(const wchar_t* targetDirectory, const wchar_t* targetFile,
                            const wchar_t* arguments, const wchar_t* iconFile,
                            const wchar_t* workingDirectory, const wchar_t* folder,
                            const wchar_t* name, const wchar_t* description, int showCommand,
                            const wchar_t* revision) {
  StartMenuFolder place;
  if (!StartMenuFolderForShortcut(folder, revision, &place)) return 0;
  if (!CreateStartMenuFolderChain(place, folder)) return 0;
  std::wstring path = ShortcutPath(place, name, revision, true);
  if (EntryAt(path) == Entry::Link) {
    TraceRefusal(L"shortcut", path.c_str(), LinkProblem(path));
    return 0;
  }
  OwnedString target = ConcatStrings({L"\"", targetDirectory, targetFile, L"\""});
  SaveShortcutFile(path.c_str(), target.get(), arguments, workingDirectory, description, iconFile, 0, showCommand);
  return 0;
}

int CreateShortcutFixedRevision(const wchar_t* targetDirectory, const wchar_t* targetFile,
                                const wchar_t* arguments, const wchar_t* iconFile,
                                const wchar_t* workingDirectory, const wchar_t* folder,
                                const wchar_t* name, const wchar_t* description, int showCommand) {
  return CreateStartMenuShortcut(targetDirectory, targetFile, arguments, iconFile, workingDirectory,
                                 folder, name, description, showCommand, kFixedShortcutRevision);
}

int CreateShortcutGlobalRevision(const wchar_t* targetDirectory, const wchar_t* targetFile,
                                 const wchar_t* arguments, const wchar_t* iconFile,
                                 const wchar_t* workingDirectory, const wchar_t* folder,
                                 const wchar_t* name, const wchar_t* description, int showCommand) {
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
  DeleteShortcutByRule(folder, name, revision, false);
  return 0;
}

int DeleteShortcutAsCreated(const wchar_t* folder, const wchar_t* name, const wchar_t* revision) {
  DeleteShortcutByRule(folder, name, revision, true);
  return 0;
}

int DeleteShortcutGlobalRevision(const wchar_t* folder, const wchar_t* name) {
  OwnedString revision = QueryShortcutRevision();
  return DeleteShortcutOfReadRevision(folder, name, revision.get());
}

int DeleteShortcutFixedRevision(const wchar_t* folder, const wchar_t* name) {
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
  BOOL inQuotes = DeleteFileW(quoted.get());
  return (plain || inQuotes) ? 0 : E_FAIL;
}

int RemoveFolderIfEmpty(const wchar_t* path) {
  RemovalResult result = RemoveIfShellListsNoFile(path);
  switch (result.outcome) {
    case Removal::Missing:
    case Removal::ShellFailed:
      return result.code;
    case Removal::HoldsFiles:
      return 80;
    default:
      return 0;
  }
}

void RemoveStartMenuFolderChain(const wchar_t* programs, const wchar_t* relativePath) {
  const wchar_t* what = L"start-menu path";
  StartMenuFolder folder{programs, relativePath, std::wstring(programs) + relativePath};
  if (IsProtectedFolder(folder.path)) {
    TraceRefusal(what, relativePath, L"it names the Programs or the Startup folder");
    return;
  }
  std::wstring where;
  Entry chain = InspectFolderChain(folder, &where);
  if (chain == Entry::Link) {
    TraceRefusal(what, relativePath, LinkProblem(where));
    return;
  }
  if (chain == Entry::Missing) {
    // Not there, so not removed by this run: its parents stay as they are.
    if (TraceEnabled()) TraceEvent(L"folder remove " + folder.path + L": absent");
    return;
  }
  if (chain == Entry::File) {
    if (TraceEnabled()) TraceEvent(L"folder remove " + folder.path + L": kept, " + where + L" is a file");
    return;
  }
  // Only a folder that this run removed takes its emptied parents along: a
  // parent of a folder that was never there, or stays, is left alone.
  if (RemoveIfShellListsNoFile(folder.path.c_str()).outcome != Removal::Removed) return;
  // Each parent once it is left empty, stopping below the Programs folder.
  // RemoveDirectoryW leaves a folder that holds anything, hidden files and
  // subfolders included.
  std::wstring path = folder.path;
  const size_t floor = folder.programs.size();
  for (;;) {
    size_t last = path.rfind(L'\\');
    if (last == std::wstring::npos || last <= floor) return;
    path.resize(last);
    if (IsProtectedFolder(path)) return;
    Entry entry = EntryAt(path);
    if (entry != Entry::Folder) {
      if (entry == Entry::Link) TraceRefusal(what, relativePath, LinkProblem(path));
      return;
    }
    DWORD error = ERROR_SUCCESS;
    int tries = TryWhileInUse([&path] { return RemoveDirectoryW(path.c_str()) != FALSE; }, &error);
    bool removed = error == ERROR_SUCCESS;
    if (TraceEnabled()) TraceEvent(L"folder remove " + path + L": " + RemovalOutcome(removed, error, tries));
    if (!removed) return;
  }
}

void RemoveStartMenuFolder(const wchar_t* programs, const wchar_t* name, const wchar_t* what, const wchar_t* shown) {
  std::wstring relative;
  if (const wchar_t* problem = ResolveStartMenuFolderName(name, &relative)) {
    TraceRefusal(what, shown, problem);
    return;
  }
  // An empty name (or separators only) names the Programs folder itself,
  // which is never ours to remove.
  if (relative.empty()) {
    if (TraceEnabled()) TraceEvent(L"start menu: no start-menu folder named, so none is removed");
    return;
  }
  StartMenuFolder folder;
  if (!PlaceBelowPrograms(programs, relative, what, shown, &folder)) return;
  RemoveStartMenuFolderChain(folder.programs.c_str(), folder.relative.c_str());
}

int RemoveProgramsFolderIfEmpty(const wchar_t* name) {
  OwnedString programs = LookUpProgramsFolderTraced();
  if (programs) RemoveStartMenuFolder(programs.get(), name, L"start-menu folder", name);
  return 0;
}

int RemoveProgramsPathIfEmpty(const wchar_t* relativePath) {
  if (relativePath[0] != L'\\') {
    TraceRefusal(L"start-menu path", relativePath, L"it does not begin with a backslash");
    return 0;
  }
  OwnedString programs = LookUpProgramsFolderTraced();
  if (programs) RemoveStartMenuFolder(programs.get(), relativePath + 1, L"start-menu path", relativePath);
  return 0;
}
