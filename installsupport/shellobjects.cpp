#include "shellobjects.h"

#include "handles.h"
#include "text.h"

#include <shlobj.h>

SaveResult SaveShellLink(const wchar_t* path, const ShortcutProperties& properties) {
  IShellLinkW* created = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&created));
  if (FAILED(hr)) return {SaveOutcome::kNoShellLink, hr};
  ComPtr<IShellLinkW> link(created);
  // Their results are not examined: the saved file shows what was taken.
  link->SetPath(properties.target);
  link->SetArguments(properties.arguments);
  link->SetWorkingDirectory(properties.workingDirectory);
  link->SetDescription(properties.description);
  link->SetIconLocation(properties.iconFile, properties.iconIndex);
  link->SetShowCmd(properties.showCommand);

  IPersistFile* persisted = nullptr;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persisted));
  if (FAILED(hr)) return {SaveOutcome::kNoPersistFile, hr};
  ComPtr<IPersistFile> file(persisted);

  UniqueBstr savePath(SysAllocString(path));
  hr = file->Save(savePath.get(), TRUE);
  return {SUCCEEDED(hr) ? SaveOutcome::kSaved : SaveOutcome::kSaveFailed, hr};
}

ShellListing ListFolderAsTheShellDoes(const wchar_t* path) {
  ShellListing listing;
  IShellFolder* created = nullptr;
  listing.code = CoCreateInstance(CLSID_ShellDesktop, nullptr, CLSCTX_INPROC_SERVER, IID_IShellFolder,
                                  reinterpret_cast<void**>(&created));
  if (FAILED(listing.code)) return listing;
  ComPtr<IShellFolder> desktopObject(created);

  IShellFolder* fetched = nullptr;
  listing.code = SHGetDesktopFolder(&fetched);
  if (FAILED(listing.code)) return listing;
  ComPtr<IShellFolder> desktop(fetched);

  // ParseDisplayName wants a writable name.
  OwnedString name = CopyString(path);
  ITEMIDLIST* parsed = nullptr;
  listing.code = desktop->ParseDisplayName(nullptr, nullptr, name.get(), nullptr, &parsed, nullptr);
  if (FAILED(listing.code)) return listing;
  UniqueItemList list(parsed);

  IShellFolder* bound = nullptr;
  listing.code = desktop->BindToObject(list.get(), nullptr, IID_IShellFolder, reinterpret_cast<void**>(&bound));
  if (FAILED(listing.code)) return listing;
  ComPtr<IShellFolder> folder(bound);

  // Non-folder items only, hidden ones not included: a folder whose only
  // files are hidden reads as empty, and its removal then fails on its own.
  IEnumIDList* enumerated = nullptr;
  listing.code = folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, &enumerated);
  if (FAILED(listing.code)) return listing;
  // S_FALSE, with or without an enumerator, is how the shell reports a
  // folder with nothing to enumerate.
  ComPtr<IEnumIDList> items(enumerated);
  if (listing.code != S_FALSE && items) {
    ITEMIDLIST* item = nullptr;
    ULONG count = 0;
    HRESULT next = items->Next(1, &item, &count);
    UniqueItemList first(item);
    listing.listsFile = next != S_FALSE;
  }
  listing.code = S_OK;
  return listing;
}
