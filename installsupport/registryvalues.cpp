#include "registryvalues.h"

#include "releaseinfo.h"

#include <cwchar>
#include <iterator>

namespace {

constexpr RegistryData String(const wchar_t* text) { return {ValueType::kString, text, 0}; }
constexpr RegistryData Expandable(const wchar_t* text) { return {ValueType::kExpandableString, text, 0}; }
constexpr RegistryData Dword(DWORD number) { return {ValueType::kDword, nullptr, number}; }

constexpr wchar_t kDrawingTypesWhy[] =
    L"the AutoCAD drawing types are the CAD application's, shared with every program that opens its drawings";
constexpr wchar_t kProductTypesWhy[] =
    L"the product's documents keep their file type and icon, which every installation of the release shares";
constexpr wchar_t kFontsWhy[] =
    L"the fonts stay installed, their files too, and another release may use them; unconfigure deletes only "
    L"the values named \"<font> (TrueType)\"";

constexpr RegistryRemoval kWithKey = {AtRemoval::kDeletedWithKey, nullptr, nullptr};
constexpr RegistryRemoval kByName = {AtRemoval::kDeletedByName, nullptr, nullptr};
constexpr RegistryRemoval Kept(const wchar_t* why, const wchar_t* alsoDeleted = nullptr) {
  return {AtRemoval::kKeptByDesign, why, alsoDeleted};
}

constexpr RegistryGroup kDrawing = RegistryGroup::kDrawingTypes, kExtension = RegistryGroup::kProductExtensions,
                        kApi = RegistryGroup::kApiVersion, kDocument = RegistryGroup::kDocumentTypes,
                        kRelease = RegistryGroup::kReleaseKey, kCom = RegistryGroup::kComClass,
                        kPlugIn = RegistryGroup::kPlugIn, kHelp = RegistryGroup::kHelpFiles,
                        kFont = RegistryGroup::kFonts;
constexpr RegistryRoot kHkcr = RegistryRoot::kClassesRoot, kHklm = RegistryRoot::kLocalMachine;
constexpr const wchar_t* kDefault = nullptr;

constexpr wchar_t kKrdocType[] = L"VELTO v<release> .krdoc File";
constexpr wchar_t kKrjournalType[] = L"VELTO v<release> .krjournal File";
constexpr wchar_t kKrscriptType[] = L"VELTO v<release> .krscript File";
constexpr wchar_t kClass[] = L"CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}";
constexpr wchar_t kController[] = L"Korvane.VeltoCadController.<release>";
constexpr wchar_t kControllerClass[] = L"VeltoCadController.PmCADController";
constexpr wchar_t kAssembly[] = L"VeltoCadController.18.2, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";
constexpr wchar_t kCodeBase[] = L"file:///<product folder>\\Addins/VELTO 18.2/VeltoCadController.18.2.dll";
constexpr wchar_t kPlugInKey[] = L"Software\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane";
constexpr wchar_t kHelpKey[] = L"Software\\Microsoft\\Windows\\HTML Help";
constexpr wchar_t kFontsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
constexpr wchar_t kVersionName[] = L"Korvane.<api major>.<api minor>.<version text>.0";

// The open commands keep the executable and the document placeholder each
// in quotes, as the shell passes them on.
constexpr RegistryValue kTable[] = {
    {kDrawing, kHkcr, L".dwg", L"", kDefault, String(L"AutoCAD.Drawing.17"), Kept(kDrawingTypesWhy)},
    {kDrawing, kHkcr, L".dxf", L"", kDefault, String(L"AutoCADDrawingInterchange.17"), Kept(kDrawingTypesWhy)},
    {kDrawing, kHkcr, L"AutoCAD.Drawing.17\\DefaultIcon", L"", kDefault, String(L"<product folder>\\dwg.ico"), Kept(kDrawingTypesWhy)},
    {kDrawing, kHkcr, L"AutoCADDrawingInterchange.17\\DefaultIcon", L"", kDefault, String(L"<product folder>\\dxf.ico"), Kept(kDrawingTypesWhy)},

    {kExtension, kHkcr, L".krdoc", L"", kDefault, String(kKrdocType), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrdocType, L"", kDefault, String(kKrdocType), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrdocType, L"\\Shell\\open\\command", kDefault,
     String(L"\"<product folder>\\Korvane.exe\" \"%1\" \"\\USERUNNINGKORVANE=true\""), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrdocType, L"\\DefaultIcon", kDefault, String(L"<product folder>\\shell.dll,1"), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, L".krjournal", L"", kDefault, String(kKrjournalType), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrjournalType, L"", kDefault, String(kKrjournalType), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrjournalType, L"\\Shell\\open\\command", kDefault,
     String(L"\"<product folder>\\Korvane.exe\" \"\\J=%1\""), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrjournalType, L"\\DefaultIcon", kDefault, String(L"<product folder>\\shell.dll,2"), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, L".krscript", L"", kDefault, String(kKrscriptType), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrscriptType, L"", kDefault, String(kKrscriptType), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrscriptType, L"\\Shell\\open\\command", kDefault,
     String(L"\"<product folder>\\Korvane.exe\" \"%1\""), Kept(kProductTypesWhy)},
    {kExtension, kHkcr, kKrscriptType, L"\\DefaultIcon", kDefault, String(L"<product folder>\\shell.dll,1"), Kept(kProductTypesWhy)},

    // Where the .NET tools find each API version's assembly folder.
    {kApi, kHkcr, kVersionName, L"", L"Location", String(L"<product folder>\\"), kWithKey},
    {kApi, kHklm, L"Software\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\Korvane.<api major>.<api minor>.<version text>.0",
     L"", kDefault, String(L"<product folder>\\Korvane.Api.V<api major>\\.NET 3.5"), kWithKey},
    {kApi, kHklm, L"Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane.<api major>.<api minor>.<version text>.0",
     L"", kDefault, String(L"<product folder>\\Korvane.Api.V<api major>"), kWithKey},

    {kDocument, kHkcr, L"Korvane.Document", L"", L"BrowserFlags", Dword(0x0), kWithKey},
    {kDocument, kHkcr, L"Korvane.Document", L"", L"EditFlags", Dword(0x8), kWithKey},
    {kDocument, kHkcr, L"Korvane.Document", L"", kDefault, String(L"Korvane Design Document"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Document", L"\\DefaultIcon", kDefault, String(L"<product folder>\\shell.dll,1"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Document", L"\\Shell", kDefault, String(L"open"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Document", L"\\Shell\\Open", kDefault, String(L"Open"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Document", L"\\Shell\\Open\\command", kDefault,
     String(L"\"<product folder>\\Korvane.exe\" \"%1\"  \"/USERUNNINGKORVANE=true\""), kWithKey},
    {kDocument, kHkcr, L"Korvane.Document", L"\\Shell\\Open\\ddeexec\\Application", kDefault, String(L"Korvane.Document"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Document", L"\\Shell\\Open\\ddeexec\\Topic", kDefault, String(L"system"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"", L"EditFlags", Dword(0x0), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"", kDefault, String(L"Korvane Journal File"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"", L"BrowserFlags", Dword(0x8), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"\\DefaultIcon", kDefault, String(L"<product folder>\\shell.dll,2"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"\\Shell", kDefault, String(L"open"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"\\Shell\\Open", kDefault, String(L"Open"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"\\Shell\\Open\\command", kDefault,
     String(L"\"<product folder>\\Korvane.exe\" \"/J=%1\""), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"\\Shell\\Open\\ddeexec\\Application", kDefault, String(L"Korvane.Journal"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Journal", L"\\Shell\\Open\\ddeexec\\Topic", kDefault, String(L"system"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"", L"EditFlags", Dword(0x0), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"", kDefault, String(L"Korvane Script File"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"", L"BrowserFlags", Dword(0x8), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"\\DefaultIcon", kDefault, String(L"<product folder>\\shell.dll,1"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"\\Shell", kDefault, String(L"open"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"\\Shell\\Open", kDefault, String(L"Open"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"\\Shell\\Open\\command", kDefault,
     String(L"\"<product folder>\\Korvane.exe\" \"/J=%1\""), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"\\Shell\\Open\\ddeexec\\Application", kDefault, String(L"Korvane.Script"), kWithKey},
    {kDocument, kHkcr, L"Korvane.Script", L"\\Shell\\Open\\ddeexec\\Topic", kDefault, String(L"system"), kWithKey},

    // The release key: the version and location of the release's
    // installation, which configure's exit code stands for.
    {kRelease, kHkcr, L"Korvane.VeltoKRMX.<release>", L"", L"Version", String(L"<version text>"), kWithKey},
    {kRelease, kHkcr, L"Korvane.VeltoKRMX.<release>", L"", L"Path", String(L"<product folder>"), kWithKey},
    {kRelease, kHkcr, L"Korvane.VeltoKRMX.<release>", L"", L"Executable", String(L"Korvane.exe"), kWithKey},

    // The CAD controller's COM class, served by the .NET runtime, and its
    // version-specific ProgID.
    {kCom, kHkcr, kClass, L"", kDefault, String(kControllerClass), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32", L"RuntimeVersion", String(L"v4.0.30319"), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32", L"Assembly", String(kAssembly), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32", kDefault, String(L"mscoree.dll"), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32", L"Class", String(kControllerClass), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32", L"ThreadingModel", String(L"Both"), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32", L"CodeBase", String(kCodeBase), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32\\1.0.0.0", L"RuntimeVersion", String(L"v4.0.30319"), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32\\1.0.0.0", L"CodeBase", String(kCodeBase), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32\\1.0.0.0", L"Class", String(kControllerClass), kWithKey},
    {kCom, kHkcr, kClass, L"\\InprocServer32\\1.0.0.0", L"Assembly", String(kAssembly), kWithKey},
    {kCom, kHkcr, kClass, L"\\ProgId", kDefault, String(L"Korvane.VeltoCadController.<release>"), kWithKey},
    {kCom, kHkcr, kController, L"", kDefault, String(kControllerClass), kWithKey},
    {kCom, kHkcr, kController, L"\\CLSID", kDefault, String(L"{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}"), kWithKey},

    // The product as a plug-in of the suite's CAD integration.
    {kPlugIn, kHklm, kPlugInKey, L"", L"UseCADController", Dword(0x1), kWithKey},
    {kPlugIn, kHklm, kPlugInKey, L"", L"Extensions", String(L"*.krdoc"), kWithKey},
    {kPlugIn, kHklm, kPlugInKey, L"", L"ProxyProgId", String(L"Korvane.VeltoCadController.110"), kWithKey},
    {kPlugIn, kHklm, kPlugInKey, L"", L"RunOutOfProc", Dword(0x1), kWithKey},
    {kPlugIn, kHklm, kPlugInKey, L"", L"ProgId", String(L"Korvane.VeltoPlugIn.110"), kWithKey},

    // Where the help viewer finds the help files. reg.exe is started
    // without a shell, so a percent sign reaches it as it stands and the
    // expandable values keep single ones.
    {kHelp, kHklm, kHelpKey, L"", L"IMTCTC.CHM", Expandable(L"%SystemRoot%\\IME\\IMETC10\\HELP"), kByName},
    {kHelp, kHklm, kHelpKey, L"", L"IMTCEN.CHM", Expandable(L"%SystemRoot%\\IME\\IMETC10\\HELP"), kByName},
    {kHelp, kHklm, kHelpKey, L"", L"KorvaneSupport.ja.chm", String(L"%ProgramData%\\Korvane\\Help"), kByName},
    {kHelp, kHklm, kHelpKey, L"", L"KorvaneSupport.chm", String(L"%ProgramData%\\Korvane\\Help"), kByName},
    {kHelp, kHklm, kHelpKey, L"", L"KorvaneSupport.de.chm", String(L"%ProgramData%\\Korvane\\Help"), kByName},
    {kHelp, kHklm, kHelpKey, L"", L"KorvaneSupport.fr.chm", String(L"%ProgramData%\\Korvane\\Help"), kByName},

    // Each font under its plain name, its data the file name that configure
    // copies into the Windows fonts folder.
    {kFont, kHklm, kFontsKey, L"", L"Korvane ASME", String(L"Korvane ASME.ttf"), Kept(kFontsWhy, L"Korvane ASME (TrueType)")},
    {kFont, kHklm, kFontsKey, L"", L"Korvane ISO", String(L"Korvane ISO.ttf"), Kept(kFontsWhy, L"Korvane ISO (TrueType)")},
    {kFont, kHklm, kFontsKey, L"", L"Vovir7", String(L"Vovir7.ttf"), Kept(kFontsWhy, L"Vovir7 (TrueType)")},
};

const wchar_t* Slot(const std::wstring& name, const RegistryFacts& facts) {
  if (name == L"product folder") return facts.productFolder.c_str();
  if (name == L"version text") return facts.versionText.c_str();
  if (name == L"release") return kReleaseNumber;
  if (name == L"api major" && facts.api != nullptr) return facts.api->major;
  if (name == L"api minor" && facts.api != nullptr) return facts.api->minor;
  return nullptr;
}

// The row's `key` below its root's full name: for a value deleted with its
// key, the key unconfigure deletes whole.
std::wstring WholeKeyOf(const RegistryValue& row, const RegistryFacts& facts) {
  return std::wstring(RootName(row.root)) + L"\\" + ExpandText(row.key, facts);
}

std::wstring KeyOf(const RegistryValue& row, const RegistryFacts& facts) { return WholeKeyOf(row, facts) + row.subkey; }

}  // namespace

const RegistryValue* RegistryTable::begin() const { return std::begin(kTable); }
const RegistryValue* RegistryTable::end() const { return std::end(kTable); }
RegistryTable RegistryValues() { return {}; }

const wchar_t* RootName(RegistryRoot root) {
  return root == RegistryRoot::kClassesRoot ? L"HKEY_CLASSES_ROOT" : L"HKEY_LOCAL_MACHINE";
}

const wchar_t* RootAbbreviation(RegistryRoot root) { return root == RegistryRoot::kClassesRoot ? L"HKCR" : L"HKLM"; }

std::wstring ExpandText(const wchar_t* text, const RegistryFacts& facts) {
  std::wstring out;
  for (const wchar_t* at = text; *at != L'\0'; ++at) {
    const wchar_t* close = *at == L'<' ? std::wcschr(at, L'>') : nullptr;
    const wchar_t* fact = close != nullptr ? Slot(std::wstring(at + 1, close), facts) : nullptr;
    if (fact == nullptr) {
      out.push_back(*at);
      continue;
    }
    out += fact;
    at = close;
  }
  return out;
}

StoredValue ExpandValue(const RegistryValue& row, const RegistryFacts& facts) {
  StoredValue value;
  value.key = KeyOf(row, facts);
  if (row.name != nullptr) value.name = ExpandText(row.name, facts);
  value.type = row.data.type;
  if (row.data.text != nullptr) value.text = ExpandText(row.data.text, facts);
  value.number = row.data.number;
  return value;
}

std::vector<RegistryDeletion> RegistryDeletions(bool perApiVersion, const RegistryFacts& facts) {
  std::vector<RegistryDeletion> deletions;
  for (const RegistryValue& row : RegistryValues()) {
    if ((row.group == RegistryGroup::kApiVersion) != perApiVersion) continue;
    if (row.removal.atRemoval != AtRemoval::kDeletedWithKey) continue;
    std::wstring key = WholeKeyOf(row, facts);
    bool listed = false;
    for (const RegistryDeletion& deletion : deletions) listed = listed || deletion.key == key;
    if (!listed) deletions.push_back({key, std::nullopt});
  }
  for (const RegistryValue& row : RegistryValues()) {
    if ((row.group == RegistryGroup::kApiVersion) != perApiVersion) continue;
    const wchar_t* name = row.removal.atRemoval == AtRemoval::kDeletedByName ? row.name : row.removal.alsoDeleted;
    if (name != nullptr) deletions.push_back({KeyOf(row, facts), ExpandText(name, facts)});
  }
  return deletions;
}

const RegistryValue* FindRegistryValue(const std::wstring& key, const std::wstring& name,
                                       const std::wstring& versionText) {
  RegistryFacts facts;
  facts.versionText = versionText;
  for (const RegistryValue& row : RegistryValues()) {
    bool perVersion = row.group == RegistryGroup::kApiVersion;
    for (const ApiVersion& api : kApiVersions) {
      facts.api = &api;
      std::wstring rowName = row.name != nullptr ? ExpandText(row.name, facts) : std::wstring();
      if (_wcsicmp(KeyOf(row, facts).c_str(), key.c_str()) == 0 && _wcsicmp(rowName.c_str(), name.c_str()) == 0) {
        return &row;
      }
      if (!perVersion) break;
    }
  }
  return nullptr;
}

const wchar_t* AtRemovalText(AtRemoval atRemoval) {
  switch (atRemoval) {
    case AtRemoval::kDeletedWithKey: return L"deleted with its key";
    case AtRemoval::kDeletedByName: return L"deleted by name";
    case AtRemoval::kKeptByDesign: return L"kept by design";
  }
  return L"";
}
