#include "shortcuts.h"

#include "adminenv.h"
#include "handles.h"
#include "releaseinfo.h"
#include "trace.h"

#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cerrno>
#include <cwchar>
#include <string>

namespace {

// Characters that Windows refuses in a file or folder name. The backslash
// separates components and is judged by the callers' own rules.
bool IsForbiddenNameCharacter(wchar_t c) {
  return c < 0x20 || std::wcschr(L"<>:\"/|?*", c) != nullptr;
}

// The longest path Windows accepts at all (in its \\?\ form); a name longer
// than this can never be part of one.
constexpr size_t kLongestPath = 32767;

// Why a start-menu folder name may not become path components below the
// Programs folder, or null when it may.
const wchar_t* StartMenuFolderNameProblem(const wchar_t* name) {
  if (std::wcslen(name) > kLongestPath) return L"it is longer than a path can hold";
  if (name[0] == L'\\') return L"it would leave the Programs folder";
  if (name[0] == L'\0') return nullptr;
  const wchar_t* component = name;
  for (const wchar_t* c = name;; ++c) {
    if (*c != L'\\' && *c != L'\0') {
      if (IsForbiddenNameCharacter(*c)) return L"it holds a character that file names may not hold";
      continue;
    }
    size_t length = static_cast<size_t>(c - component);
    if (length == 0) return L"it has an empty component";
    if (length == 2 && component[0] == L'.' && component[1] == L'.') return L"it would leave the Programs folder";
    // Windows drops a trailing blank or dot from a component, so such a
    // name ("." among them) would alias another folder.
    if (component[length - 1] == L'.' || component[length - 1] == L' ') {
      return L"a component ends in a dot or a blank, which Windows drops";
    }
    // A shortcut there would start the application at every logon, and
    // removing the emptied folder would take the Startup folder.
    if (component == name && length == 7 && _wcsnicmp(component, L"StartUp", 7) == 0) {
      return L"it names the Startup folder";
    }
    if (*c == L'\0') return nullptr;
    component = c + 1;
  }
}

const wchar_t* ShortcutRevisionProblem(const wchar_t* revision) {
  for (const wchar_t* c = revision; *c != L'\0'; ++c) {
    if (*c == L'\\') return L"it would leave the start-menu folder";
    if (IsForbiddenNameCharacter(*c)) return L"it holds a character that file names may not hold";
  }
  return nullptr;
}

// A text from the installation as the trace shows it: whole when short,
// else its beginning and its length, so that a huge name makes no huge line.
std::wstring Shown(const wchar_t* text) {
  size_t length = std::wcslen(text);
  if (length <= 200) return L"\"" + std::wstring(text) + L"\"";
  return L"\"" + std::wstring(text, 200) + L"...\" (" + std::to_wstring(length) + L" characters)";
}

void TraceRefusal(const wchar_t* what, const wchar_t* text, const wchar_t* problem) {
  if (TraceEnabled()) TraceEvent(std::wstring(L"start menu: refused ") + what + L" " + Shown(text) + L": " + problem);
}

// The folder argument is "\" followed by the folder name, or empty.
const wchar_t* FolderArgumentProblem(const wchar_t* folder) {
  if (folder[0] == L'\0') return nullptr;
  if (folder[0] != L'\\') return L"it does not begin with a backslash";
  return StartMenuFolderNameProblem(folder + 1);
}

OwnedString SpecialFolder(int id) {
  OwnedString folder = AllocateString(MAX_PATH + 1);
  if (!SHGetSpecialFolderPathW(nullptr, folder.get(), id, FALSE)) return nullptr;
  return folder;
}

// The Startup folders of both scopes: a shortcut there runs at every logon.
bool IsStartupFolder(const wchar_t* path) {
  for (int id : {CSIDL_STARTUP, CSIDL_COMMON_STARTUP}) {
    OwnedString startup = SpecialFolder(id);
    if (startup && _wcsicmp(startup.get(), path) == 0) return true;
  }
  return false;
}

// Folders that no removal may take: the Programs folders of both scopes and
// their Startup folders.
bool IsProtectedFolder(const wchar_t* path) {
  for (int id : {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS}) {
    OwnedString programs = SpecialFolder(id);
    if (programs && _wcsicmp(programs.get(), path) == 0) return true;
  }
  return IsStartupFolder(path);
}

// The Programs folder a shortcut of this folder and revision goes into, or
// null when a name is refused or the lookup fails.
OwnedString ProgramsFolderForShortcut(const wchar_t* folder, const wchar_t* revision) {
  if (const wchar_t* problem = FolderArgumentProblem(folder)) {
    TraceRefusal(L"start-menu folder", folder, problem);
    return nullptr;
  }
  if (const wchar_t* problem = ShortcutRevisionProblem(revision)) {
    TraceRefusal(L"shortcut revision", revision, problem);
    return nullptr;
  }
  OwnedString programs = LookUpProgramsFolder();
  if (!programs) return nullptr;
  OwnedString shortcutFolder = ConcatStrings({programs.get(), folder});
  if (IsStartupFolder(shortcutFolder.get())) {
    TraceRefusal(L"start-menu folder", folder, L"it names the Startup folder");
    return nullptr;
  }
  return programs;
}

// The shortcut's file by the creation rule: the blank always precedes the
// revision, even an empty one.
OwnedString ShortcutPathAsCreated(const wchar_t* programs, const wchar_t* folder, const wchar_t* name,
                                  const wchar_t* revision) {
  return ConcatStrings({programs, folder, L"\\", name, L" ", revision, L".lnk"});
}

// By the deletion rule: the blank and the revision only when the revision is
// not empty.
OwnedString ShortcutPathAsDeleted(const wchar_t* programs, const wchar_t* folder, const wchar_t* name,
                                  const wchar_t* revision) {
  bool hasRevision = revision[0] != L'\0';
  return ConcatStrings({programs, folder, L"\\", name, hasRevision ? L" " : L"", revision, L".lnk"});
}

void DeleteShortcutFile(const wchar_t* path) {
  int deleted = DeleteFilePlainAndQuoted(path);
  if (TraceEnabled()) {
    TraceEvent(std::wstring(L"shortcut delete ") + path + L": " + (deleted == 0 ? L"ok" : L"not there"));
  }
}

}  // namespace

bool IsSafeStartMenuFolderName(const wchar_t* name) { return StartMenuFolderNameProblem(name) == nullptr; }

bool IsSafeShortcutRevision(const wchar_t* revision) { return ShortcutRevisionProblem(revision) == nullptr; }

OwnedString LookUpProgramsFolder() {
  return SpecialFolder(IsUserAdmin() ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
}

int GetProgramsFolder(wchar_t* buffer, int size) {
  if (size > 0 && buffer != nullptr) buffer[0] = L'\0';
  OwnedString folder = LookUpProgramsFolder();
  if (!folder) return 1;
  int needed = static_cast<int>(std::wcslen(folder.get())) + 1;
  if (buffer == nullptr || size < needed) return needed;
  std::wmemcpy(buffer, folder.get(), needed);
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

int CreateStartMenuShortcut(const wchar_t* targetDirectory, const wchar_t* targetFile,
                            const wchar_t* arguments, const wchar_t* iconFile,
                            const wchar_t* workingDirectory, const wchar_t* folder,
                            const wchar_t* name, const wchar_t* description, int showCommand,
                            const wchar_t* revision) {
  OwnedString programs = ProgramsFolderForShortcut(folder, revision);
  if (!programs) return 0;
  OwnedString path = ShortcutPathAsCreated(programs.get(), folder, name, revision);
  OwnedString target = ConcatStrings({L"\"", targetDirectory, targetFile, L"\""});
  CreateShortcutFile(path.get(), target.get(), arguments, workingDirectory, description, iconFile, 0,
                     showCommand);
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
  OwnedString programs = ProgramsFolderForShortcut(folder, revision);
  if (!programs) return 0;
  OwnedString path = ShortcutPathAsDeleted(programs.get(), folder, name, revision);
  DeleteShortcutFile(path.get());
  return 0;
}

int DeleteShortcutAsCreated(const wchar_t* folder, const wchar_t* name, const wchar_t* revision) {
  OwnedString programs = ProgramsFolderForShortcut(folder, revision);
  if (!programs) return 0;
  OwnedString path = ShortcutPathAsCreated(programs.get(), folder, name, revision);
  DeleteShortcutFile(path.get());
  return 0;
}

int DeleteShortcutGlobalRevision(const wchar_t* folder, const wchar_t* name) {
  OwnedString revision = QueryShortcutRevision();
  return DeleteStartMenuShortcut(folder, name, revision.get());
}

int DeleteShortcutFixedRevision(const wchar_t* folder, const wchar_t* name) {
  return DeleteStartMenuShortcut(folder, name, kFixedShortcutRevision);
}

int DeleteShortcutNoRevision(const wchar_t* folder, const wchar_t* name) {
  return DeleteStartMenuShortcut(folder, name, L"");
}

int DeleteShortcutLocalRevision(const wchar_t* folder, const wchar_t* name) {
  OwnedString revision = QueryLocalShortcutRevision();
  return DeleteStartMenuShortcut(folder, name, revision.get());
}

int DeleteFilePlainAndQuoted(const wchar_t* path) {
  OwnedString quoted = ConcatStrings({L"\"", path, L"\""});
  BOOL plain = DeleteFileW(path);
  BOOL inQuotes = DeleteFileW(quoted.get());
  return (plain || inQuotes) ? 0 : E_FAIL;
}

namespace {

struct ShellFreer {
  IMalloc* allocator;
  void operator()(ITEMIDLIST* list) const {
    if (list != nullptr) allocator->Free(list);
  }
};

}  // namespace

int RemoveFolderIfEmpty(const wchar_t* path) {
  if (!PathFileExistsW(path)) return E_FAIL;
  CoInitialize(nullptr);

  IShellFolder* created = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellDesktop, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder,
                                reinterpret_cast<void**>(&created));
  if (FAILED(hr)) return hr;
  ComPtr<IShellFolder> desktopObject(created);

  IShellFolder* fetched = nullptr;
  hr = SHGetDesktopFolder(&fetched);
  if (FAILED(hr)) return hr;
  ComPtr<IShellFolder> desktop(fetched);

  IMalloc* rawAllocator = nullptr;
  hr = SHGetMalloc(&rawAllocator);
  if (FAILED(hr)) return hr;
  ComPtr<IMalloc> allocator(rawAllocator);

  // ParseDisplayName wants a writable name.
  OwnedString name = CopyString(path);
  ITEMIDLIST* parsed = nullptr;
  hr = desktop->ParseDisplayName(nullptr, nullptr, name.get(), nullptr, &parsed, nullptr);
  if (FAILED(hr)) return hr;
  std::unique_ptr<ITEMIDLIST, ShellFreer> list(parsed, ShellFreer{allocator.get()});

  IShellFolder* bound = nullptr;
  hr = desktop->BindToObject(list.get(), nullptr, IID_IShellFolder, reinterpret_cast<void**>(&bound));
  if (FAILED(hr)) return hr;
  ComPtr<IShellFolder> folder(bound);

  // Non-folder items only, hidden ones not included: a folder whose only
  // files are hidden reads as empty, and _wrmdir then fails on its own.
  IEnumIDList* enumerated = nullptr;
  hr = folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &enumerated);
  if (FAILED(hr)) return hr;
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
  items.reset();
  folder.reset();
  if (holdsFile) {
    if (TraceEnabled()) TraceEvent(std::wstring(L"folder kept ") + path + L": it holds files");
    return 80;
  }
  int removed = _wrmdir(path);
  if (TraceEnabled()) {
    TraceEvent(std::wstring(L"folder remove ") + path + L": " +
               (removed == 0 ? L"ok" : errno == ENOTEMPTY ? L"kept, not empty" : L"failed"));
  }
  return 0;
}

namespace {

// The folder a start-menu name names below the Programs folder, removed
// when the shell lists no file in it; then each parent of the chain that the
// name made (configure creates it whole) once it is left empty, stopping
// below the Programs folder. RemoveDirectoryW leaves a folder that holds
// anything, hidden files and subfolders included.
void RemoveStartMenuFolderChain(const wchar_t* programs, const wchar_t* relativePath) {
  OwnedString path = ConcatStrings({programs, relativePath});
  if (IsProtectedFolder(path.get())) {
    TraceRefusal(L"start-menu path", relativePath, L"it names the Programs or the Startup folder");
    return;
  }
  RemoveFolderIfEmpty(path.get());
  if (PathFileExistsW(path.get())) return;
  const size_t floor = std::wcslen(programs);
  for (;;) {
    wchar_t* last = std::wcsrchr(path.get(), L'\\');
    if (last == nullptr || static_cast<size_t>(last - path.get()) <= floor) return;
    *last = L'\0';
    if (IsProtectedFolder(path.get())) return;
    BOOL removed = RemoveDirectoryW(path.get());
    DWORD error = GetLastError();
    if (TraceEnabled()) {
      TraceEvent(std::wstring(L"folder remove ") + path.get() + L": " +
                 (removed ? L"ok" : error == ERROR_DIR_NOT_EMPTY ? L"kept, not empty" : TraceOutcome(false, error)));
    }
    if (!removed) return;
  }
}

}  // namespace

int RemoveProgramsFolderIfEmpty(const wchar_t* name) {
  // An empty name would name the Programs folder itself, which is never ours.
  if (name[0] == L'\0') return 0;
  if (const wchar_t* problem = StartMenuFolderNameProblem(name)) {
    TraceRefusal(L"start-menu folder", name, problem);
    return 0;
  }
  OwnedString programs = LookUpProgramsFolder();
  if (!programs) return 0;
  OwnedString relativePath = ConcatStrings({L"\\", name});
  RemoveStartMenuFolderChain(programs.get(), relativePath.get());
  return 0;
}

int RemoveProgramsPathIfEmpty(const wchar_t* relativePath) {
  if (relativePath[0] != L'\\' || relativePath[1] == L'\0') {
    TraceRefusal(L"start-menu path", relativePath, L"it names no folder below the Programs folder");
    return 0;
  }
  if (const wchar_t* problem = StartMenuFolderNameProblem(relativePath + 1)) {
    TraceRefusal(L"start-menu path", relativePath, problem);
    return 0;
  }
  OwnedString programs = LookUpProgramsFolder();
  if (!programs) return 0;
  RemoveStartMenuFolderChain(programs.get(), relativePath);
  return 0;
}
