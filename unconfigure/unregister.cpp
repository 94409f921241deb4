#include "unregister.h"

#include "processes.h"
#include "product.h"
#include "regdeleter.h"
#include "releaseinfo.h"
#include "toolpaths.h"
#include "trace.h"

namespace {

struct DeletionRow {
  const wchar_t* key;
  const wchar_t* valueName;  // null deletes the whole key
};

#define KTR_HELP_KEY L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\HTML Help"
#define KTR_FONTS_KEY L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"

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
    {KTR_HELP_KEY, L"IMTCTC.CHM"},
    {KTR_HELP_KEY, L"IMTCEN.CHM"},
    {KTR_HELP_KEY, L"KorvaneSupport.ja.chm"},
    {KTR_HELP_KEY, L"KorvaneSupport.chm"},
    {KTR_HELP_KEY, L"KorvaneSupport.de.chm"},
    {KTR_HELP_KEY, L"KorvaneSupport.fr.chm"},
    {KTR_FONTS_KEY, L"\"Korvane ASME (TrueType)\""},
    {KTR_FONTS_KEY, L"\"Korvane ISO (TrueType)\""},
    {KTR_FONTS_KEY, L"\"Vovir7 (TrueType)\""},
};

#undef KTR_HELP_KEY
#undef KTR_FONTS_KEY

void DeleteRows(const DeletionRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].key == nullptr) {
      OwnedString releaseKey = ConcatStrings({L"HKEY_CLASSES_ROOT\\Korvane.VeltoKRMX.", kReleaseNumber});
      RegDeleteKeyOrValue(releaseKey.get(), nullptr);
      continue;
    }
    RegDeleteKeyOrValue(rows[i].key, rows[i].valueName);
  }
}

void StartLine(OwnedString line) {
  LaunchHiddenDetached(line.get());
  FreeString(&line);
}

}  // namespace

void LaunchGacInstall(const wchar_t* installRoot, const wchar_t* arguments) {
  StartLine(ConcatStrings({L"\"", installRoot, L"\\krmx\\GACInstall.exe\" ", arguments}));
}

void LaunchNgenWrapper(const wchar_t* installRoot, const wchar_t* arguments) {
  StartLine(ConcatStrings({L"\"", installRoot, L"\\krmx\\ngenwrapper.exe\" ", arguments}));
}

void UnregisterThumbnailHandler(const wchar_t* installRoot) {
  OwnedString systemRoot = ReadWindowsFolder(L"SYSTEMROOT");
  if (!systemRoot) {
    if (TraceEnabled()) TraceEvent(L"SYSTEMROOT is not usable: thumbnail handler not unregistered");
    return;
  }
  StartLine(ConcatStrings({L"\"", systemRoot.get(), L"\\system32\\regsvr32.exe\" \"", installRoot,
                           L"\\krmx\\ThumbnailHandler.dll\" /s /u"}));
}

void UnregisterPreviewHandler(const wchar_t* installRoot) {
  OwnedString folder = ReadNetFramework4Folder();
  if (!folder) {
    if (TraceEnabled()) TraceEvent(L".NET Framework 4 InstallPath not found: preview handler not unregistered");
    return;
  }
  StartLine(ConcatStrings({L"\"", folder.get(), L"\\RegAsm.exe\" \"", installRoot,
                           L"\\krmx\\KorvanePreviewHandler.dll\" /unregister /silent"}));
}

void UnregisterApiVersion(const wchar_t* installRoot, const wchar_t* major, const wchar_t* minor,
                          const wchar_t* versionText) {
  // -u "<root>\KRMX\Korvane.Api.V<M>.dll"
  OwnedString api = ConcatStrings({L"-u \"", installRoot, L"\\KRMX\\Korvane.Api.V", major, L".dll\""});
  LaunchGacInstall(installRoot, api.get());
  FreeString(&api);

  // -u "<root>\KRMX\policy\<M>\policy.<M>.<N>.Korvane.Api.V<M>.dll"
  OwnedString policy = ConcatStrings({L"-u \"", installRoot, L"\\KRMX\\policy\\", major, L"\\policy.",
                                      major, L".", minor, L".Korvane.Api.V", major, L".dll\""});
  LaunchGacInstall(installRoot, policy.get());
  FreeString(&policy);

  OwnedString classKey =
      ConcatStrings({L"HKEY_CLASSES_ROOT\\Korvane.", major, L".", minor, L".", versionText, L".0"});
  RegDeleteKeyOrValue(classKey.get(), nullptr);
  FreeString(&classKey);

  OwnedString net35Key = ConcatStrings(
      {L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\Korvane",
       L".", major, L".", minor, L".", versionText, L".0"});
  RegDeleteKeyOrValue(net35Key.get(), nullptr);
  FreeString(&net35Key);

  OwnedString net4Key = ConcatStrings(
      {L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane",
       L".", major, L".", minor, L".", versionText, L".0"});
  RegDeleteKeyOrValue(net4Key.get(), nullptr);
}

void UnregisterAll(const wchar_t* installRoot) {
  OwnedString productFolder = ConcatStrings({installRoot, L"\\krmx"});
  OwnedString versionText = ReadVersionText(productFolder.get());
  FreeString(&productFolder);

  for (const ApiVersion& version : kApiVersions) {
    UnregisterApiVersion(installRoot, version.major, version.minor, versionText.get());
  }

  OwnedString geometry = ConcatStrings({L"-u \"", installRoot, L"\\KRMX\\Korvane.Geometry.dll\""});
  LaunchGacInstall(installRoot, geometry.get());
  FreeString(&geometry);
  OwnedString foundation = ConcatStrings({L"-u \"", installRoot, L"\\KRMX\\Korvane.Foundation.dll\""});
  LaunchGacInstall(installRoot, foundation.get());
  FreeString(&foundation);

  OwnedString nativeImages = ConcatStrings(
      {L"uninstall inputfile=ngen.txt dependencies=false \"", installRoot, L"\\KRMX\""});
  LaunchNgenWrapper(installRoot, nativeImages.get());
  FreeString(&nativeImages);

  UnregisterThumbnailHandler(installRoot);
  UnregisterPreviewHandler(installRoot);

  // The font values under the names configure writes stay, like the font
  // files: the fonts remain installed, and another release may use them.
  DeleteRows(kFixedDeletions, sizeof(kFixedDeletions) / sizeof(kFixedDeletions[0]));
}
