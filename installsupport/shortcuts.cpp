#include "shortcuts.h"

#include "adminenv.h"
#include "handles.h"
#include "releaseinfo.h"
#include "trace.h"

#include <objbase.h>
#include <oleauto.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <cwchar>
#include <string>

namespace {

// Characters that Windows refuses in a file or folder name. The backslash
// separates components and is judged by the callers' own rules.
bool IsForbiddenNameCharacter(wchar_t c) {
  return c < 0x20 || std::wcschr(L"<>:\"/|?*", c) != nullptr;
}

// The folder argument is "\" followed by the folder name, or empty.
bool IsSafeFolderArgument(const wchar_t* folder) {
  if (folder[0] == L'\0') return true;
  return folder[0] == L'\\' && IsSafeStartMenuFolderName(folder + 1);
}

void TraceRefusal(const wchar_t* what, const wchar_t* text) {
  if (TraceEnabled()) {
    TraceEvent(std::wstring(L"start menu: refused ") + what + L" \"" + text +
               L"\": it would leave the Programs folder");
  }
}

}  // namespace

namespace {

// The Programs folder a shortcut of this folder and revision goes into, or
// null when a name would lead out of it or the lookup fails.
OwnedString ProgramsFolderForShortcut(const wchar_t* folder, const wchar_t* revision) {
  if (!IsSafeFolderArgument(folder)) {
    TraceRefusal(L"start-menu folder", folder);
    return nullptr;
  }
  if (!IsSafeShortcutRevision(revision)) {
    TraceRefusal(L"shortcut revision", revision);
    return nullptr;
  }
  return LookUpProgramsFolder();
}

}  // namespace

bool IsSafeStartMenuFolderName(const wchar_t* name) {
  if (name[0] == L'\\') return false;
  const wchar_t* component = name;
  for (const wchar_t* c = name;; ++c) {
    if (*c == L'\\' || *c == L'\0') {
      size_t length = static_cast<size_t>(c - component);
      if (length == 2 && component[0] == L'.' && component[1] == L'.') return false;
      if (*c == L'\0') return true;
      component = c + 1;
      continue;
    }
    if (IsForbiddenNameCharacter(*c)) return false;
  }
}

bool IsSafeShortcutRevision(const wchar_t* revision) {
  for (const wchar_t* c = revision; *c != L'\0'; ++c) {
    if (*c == L'\\' || IsForbiddenNameCharacter(*c)) return false;
  }
  return true;
}

OwnedString LookUpProgramsFolder() {
  int folderId = IsUserAdmin() ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
  OwnedString folder = AllocateString(MAX_PATH + 1);
  if (!SHGetSpecialFolderPathW(nullptr, folder.get(), folderId, FALSE)) return nullptr;
  return folder;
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
  // The blank always precedes the revision here, even an empty one.
  OwnedString path = ConcatStrings({programs.get(), folder, L"\\", name, L" ", revision, L".lnk"});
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
  // Deletion adds the blank only before a revision that is not empty.
  bool hasRevision = revision[0] != L'\0';
  OwnedString path = ConcatStrings({programs.get(), folder, L"\\", name, hasRevision ? L" " : L"",
                                    revision, L".lnk"});
  int deleted = DeleteFilePlainAndQuoted(path.get());
  if (TraceEnabled()) {
    TraceEvent(std::wstring(L"shortcut delete ") + path.get() + L": " +
               (deleted == 0 ? L"ok" : L"not there"));
  }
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
  if (hr == S_FALSE || enumerated == nullptr) {
    // Nothing to enumerate: the shell reports an empty folder this way too.
    _wrmdir(path);
    return 0;
  }
  ComPtr<IEnumIDList> items(enumerated);

  ITEMIDLIST* item = nullptr;
  ULONG count = 0;
  HRESULT next = items->Next(1, &item, &count);
  std::unique_ptr<ITEMIDLIST, ShellFreer> firstItem(item, ShellFreer{allocator.get()});
  if (next == S_FALSE) {
    items.reset();
    folder.reset();
    int removed = _wrmdir(path);
    if (TraceEnabled()) {
      TraceEvent(std::wstring(L"folder remove ") + path + L": " + (removed == 0 ? L"ok" : L"failed"));
    }
    return 0;
  }
  return 80;
}

int RemoveProgramsFolderIfEmpty(const wchar_t* name) {
  // An empty name would name the Programs folder itself, which is never ours.
  if (name[0] == L'\0') return 0;
  if (!IsSafeStartMenuFolderName(name)) {
    TraceRefusal(L"start-menu folder", name);
    return 0;
  }
  OwnedString programs = LookUpProgramsFolder();
  if (!programs) return 0;
  OwnedString path = ConcatStrings({programs.get(), L"\\", name});
  RemoveFolderIfEmpty(path.get());
  return 0;
}

int RemoveProgramsPathIfEmpty(const wchar_t* relativePath) {
  if (relativePath[0] != L'\\' || relativePath[1] == L'\0' ||
      !IsSafeStartMenuFolderName(relativePath + 1)) {
    TraceRefusal(L"start-menu path", relativePath);
    return 0;
  }
  OwnedString programs = LookUpProgramsFolder();
  if (!programs) return 0;
  OwnedString path = ConcatStrings({programs.get(), relativePath});
  RemoveFolderIfEmpty(path.get());
  return 0;
}
