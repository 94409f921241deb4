#include "unregister.h"

#include "regdeleter.h"
#include "toolpaths.h"
#include "trace.h"

namespace {

struct DeletionRow {
  const wchar_t* key;
  const wchar_t* valueName;  // null deletes the whole key
};

// The keys deleted whole, in order. The release key (row 4) is composed at
// run time from the release number.
constexpr DeletionRow kKeyDeletions[] = {
    {kDocumentTypeKey, nullptr},
    {kJournalTypeKey, nullptr},
    {kScriptTypeKey, nullptr},
    {nullptr, nullptr},  // the release key
    {kComClassKey, nullptr},
    {kControllerProgIdKey, nullptr},
    {kPlugInKey, nullptr},
};

// The font values deleted after the help files: only the "(TrueType)"
// names, so the plain names configure writes stay, like the font files (see
// kFontsKey). Names with blanks carry their quotes.
constexpr DeletionRow kFontDeletions[] = {
    {kFontsKey, L"\"Korvane ASME (TrueType)\""},
    {kFontsKey, L"\"Korvane ISO (TrueType)\""},
    {kFontsKey, L"\"Vovir7 (TrueType)\""},
};

template <size_t N>
void DeleteRows(const DeletionRow (&rows)[N]) {
  for (const DeletionRow& row : rows) {
    if (row.key == nullptr) {
      OwnedString releaseKey = ReleaseKeyName();
      RegDeleteKeyOrValue(releaseKey.get(), nullptr);
      continue;
    }
    RegDeleteKeyOrValue(row.key, row.valueName);
  }
}

// The help-file values configure writes, by name.
void DeleteHelpFiles() {
  for (const HelpFileValue& help : kHelpFiles) RegDeleteKeyOrValue(kHelpFilesKey, help.valueName);
}

}  // namespace

void UnregisterThumbnailHandler(const wchar_t* installRoot) {
  OwnedString systemRoot = SystemWindowsFolder();
  if (!systemRoot) {
    if (TraceEnabled()) TraceEvent(L"no Windows folder: thumbnail handler not unregistered");
    return;
  }
  LaunchHiddenDetachedAndFree(ComposeThumbnailHandlerLine(systemRoot.get(), installRoot, L"/s /u"));
}

void UnregisterPreviewHandler(const wchar_t* installRoot) {
  std::wstring whyNot;
  OwnedString folder = ReadNetFramework4Folder(&whyNot);
  if (!folder) {
    if (TraceEnabled()) TraceEvent(L".NET Framework 4 InstallPath " + whyNot + L": preview handler not unregistered");
    return;
  }
  LaunchHiddenDetachedAndFree(ComposePreviewHandlerLine(folder.get(), installRoot, L"/unregister /silent"));
}

void UnregisterApiVersion(const wchar_t* installRoot, const ApiVersion& version,
                          const wchar_t* versionText) {
  // configure puts the version's folder into the cache whole (-all); the
  // removal names the API assembly's file.
  OwnedString api = ApiAssemblyName(version);
  OwnedString apiFile = ConcatStrings({api.get(), L".dll"});
  LaunchHiddenDetachedAndFree(ComposeGacInstallLine(installRoot, L"-u", apiFile.get()));
  OwnedString policy = PolicyAssemblyName(version);
  LaunchHiddenDetachedAndFree(ComposeGacInstallLine(installRoot, L"-u", policy.get()));

  ApiVersionKeys keys = ComposeApiVersionKeys(version, versionText);
  RegDeleteKeyOrValue(keys.classKey.get(), nullptr);
  RegDeleteKeyOrValue(keys.net35FoldersKey.get(), nullptr);
  RegDeleteKeyOrValue(keys.net4FoldersKey.get(), nullptr);
}

void UnregisterAll(const wchar_t* installRoot) {
  OwnedString productFolder = ProductFolder(installRoot);
  OwnedString versionText = ReadVersionText(productFolder.get());

  for (const ApiVersion& version : kApiVersions) {
    UnregisterApiVersion(installRoot, version, versionText.get());
  }

  for (const wchar_t* assembly : kCoreAssemblies) {
    LaunchHiddenDetachedAndFree(ComposeGacInstallLine(installRoot, L"-u", assembly));
  }
  // SKIPNGEN is not read here: the images of an earlier run without it go too.
  LaunchHiddenDetachedAndFree(ComposeNgenWrapperLine(installRoot, L"uninstall"));

  UnregisterThumbnailHandler(installRoot);
  UnregisterPreviewHandler(installRoot);

  DeleteRows(kKeyDeletions);
  DeleteHelpFiles();
  DeleteRows(kFontDeletions);
}
