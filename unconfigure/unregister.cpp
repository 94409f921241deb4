#include "unregister.h"

#include "regdeleter.h"
#include "toolpaths.h"
#include "trace.h"

namespace {

struct DeletionRow {
  const wchar_t* key;
  const wchar_t* valueName;  // null deletes the whole key
};

// The fixed deletions, in order. The release key (row 4) is composed at run
// time from the release number. Font names with blanks carry their quotes.
constexpr DeletionRow kFixedDeletions[] = {
    {L"HKEY_CLASSES_ROOT\\Korvane.Document", nullptr},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal", nullptr},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script", nullptr},
    {nullptr, nullptr},  // the release key
    {L"HKEY_CLASSES_ROOT\\CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}", nullptr},
    {L"HKEY_CLASSES_ROOT\\Korvane.VeltoCadController.182", nullptr},
    {L"HKEY_LOCAL_MACHINE\\Software\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane", nullptr},
    {kHelpFilesKey, L"IMTCTC.CHM"},
    {kHelpFilesKey, L"IMTCEN.CHM"},
    {kHelpFilesKey, L"KorvaneSupport.ja.chm"},
    {kHelpFilesKey, L"KorvaneSupport.chm"},
    {kHelpFilesKey, L"KorvaneSupport.de.chm"},
    {kHelpFilesKey, L"KorvaneSupport.fr.chm"},
    {kFontsKey, L"\"Korvane ASME (TrueType)\""},
    {kFontsKey, L"\"Korvane ISO (TrueType)\""},
    {kFontsKey, L"\"Vovir7 (TrueType)\""},
};

void DeleteRows(const DeletionRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].key == nullptr) {
      OwnedString releaseKey = ReleaseKeyName();
      RegDeleteKeyOrValue(releaseKey.get(), nullptr);
      continue;
    }
    RegDeleteKeyOrValue(rows[i].key, rows[i].valueName);
  }
}

}  // namespace

void UnregisterThumbnailHandler(const wchar_t* installRoot) {
  OwnedString systemRoot = ReadWindowsFolder(L"SYSTEMROOT");
  if (!systemRoot) {
    if (TraceEnabled()) TraceEvent(L"SYSTEMROOT is not usable: thumbnail handler not unregistered");
    return;
  }
  LaunchHiddenDetachedAndFree(ComposeThumbnailHandlerLine(systemRoot.get(), installRoot, L"/s /u"));
}

void UnregisterPreviewHandler(const wchar_t* installRoot) {
  OwnedString folder = ReadNetFramework4Folder();
  if (!folder) {
    if (TraceEnabled()) TraceEvent(L".NET Framework 4 InstallPath not found: preview handler not unregistered");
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
  FreeString(&apiFile);
  OwnedString policy = PolicyAssemblyName(version);
  LaunchHiddenDetachedAndFree(ComposeGacInstallLine(installRoot, L"-u", policy.get()));
  FreeString(&policy);

  ApiVersionKeys keys = ComposeApiVersionKeys(version, versionText);
  RegDeleteKeyOrValue(keys.classKey.get(), nullptr);
  RegDeleteKeyOrValue(keys.net35FoldersKey.get(), nullptr);
  RegDeleteKeyOrValue(keys.net4FoldersKey.get(), nullptr);
}

void UnregisterAll(const wchar_t* installRoot) {
  OwnedString productFolder = ProductFolder(installRoot);
  OwnedString versionText = ReadVersionText(productFolder.get());
  FreeString(&productFolder);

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

  // The font values under the names configure writes stay, like the font
  // files: the fonts remain installed, and another release may use them.
  DeleteRows(kFixedDeletions, sizeof(kFixedDeletions) / sizeof(kFixedDeletions[0]));
}
