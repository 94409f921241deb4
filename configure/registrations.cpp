#include "registrations.h"

#include "assemblies.h"
#include "product.h"
#include "regwriter.h"
#include "releaseinfo.h"
#include "processes.h"

#include <string>

namespace {

// One registry value as a row of data: the data passed to reg.exe is
// dataBefore, then the product folder when the row uses it, then dataAfter.
// A null value name is the key's default value (/ve).
struct ValueRow {
  const wchar_t* key;
  const wchar_t* type;
  const wchar_t* valueName;
  const wchar_t* dataBefore;
  bool withProductFolder;
  const wchar_t* dataAfter;
};

constexpr bool kWithProductFolder = true;
constexpr bool kWithoutProductFolder = false;

// Drawing types: the two AutoCAD types point at the product's icons.
constexpr ValueRow kDrawingTypes[] = {
    {L"HKEY_CLASSES_ROOT\\.dwg", L"REG_SZ", nullptr, L"\"AutoCAD.Drawing.17\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\.dxf", L"REG_SZ", nullptr, L"\"AutoCADDrawingInterchange.17\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\AutoCAD.Drawing.17\\DefaultIcon", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\dwg.ico\""},
    {L"HKEY_CLASSES_ROOT\\AutoCADDrawingInterchange.17\\DefaultIcon", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\dxf.ico\""},
};

// The product's extensions. Open commands are composed quote-escaped, so that
// reg.exe stores the executable and the document placeholder each in quotes.
struct ExtensionRow {
  const wchar_t* extension;
  const wchar_t* openCommandAfterFolder;
  const wchar_t* iconAfterFolder;
};

constexpr ExtensionRow kExtensions[] = {
    {L".krdoc", L"\\Korvane.exe\\\" \\\"%1\\\" \\\"\\USERUNNINGKORVANE=true\\\"", L"\\shell.dll,1\""},
    {L".krjournal", L"\\Korvane.exe\\\" \\\"\\J=%1\\\"", L"\\shell.dll,2\""},
    {L".krscript", L"\\Korvane.exe\\\" \\\"%1\\\"", L"\\shell.dll,1\""},
};

// Document ProgIDs with their open commands and DDE settings.
constexpr ValueRow kDocumentTypes[] = {
    {L"HKEY_CLASSES_ROOT\\Korvane.Document", L"REG_DWORD", L"BrowserFlags", L"0x0", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Document", L"REG_DWORD", L"EditFlags", L"0x8", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Document", L"REG_SZ", nullptr, L"\"Korvane Design Document\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Document\\DefaultIcon", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\shell.dll,1\""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Document\\Shell", L"REG_SZ", nullptr, L"\"open\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Document\\Shell\\Open", L"REG_SZ", nullptr, L"\"Open\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Document\\Shell\\Open\\command", L"REG_SZ", nullptr, L"\"\\\"", kWithProductFolder,
     L"\\Korvane.exe\\\" \\\"%1\\\"  \\\"/USERUNNINGKORVANE=true\\\"\""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Document\\Shell\\Open\\ddeexec\\Application", L"REG_SZ", nullptr, L"\"Korvane.Document\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Document\\Shell\\Open\\ddeexec\\Topic", L"REG_SZ", nullptr, L"\"system\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal", L"REG_DWORD", L"EditFlags", L"0x0", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal", L"REG_SZ", nullptr, L"\"Korvane Journal File\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal", L"REG_DWORD", L"BrowserFlags", L"0x8", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal\\DefaultIcon", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\shell.dll,2\""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal\\Shell", L"REG_SZ", nullptr, L"\"open\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal\\Shell\\Open", L"REG_SZ", nullptr, L"\"Open\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal\\Shell\\Open\\command", L"REG_SZ", nullptr, L"\"\\\"", kWithProductFolder,
     L"\\Korvane.exe\\\" \\\"/J=%1\\\"\""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal\\Shell\\Open\\ddeexec\\Application", L"REG_SZ", nullptr, L"\"Korvane.Journal\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Journal\\Shell\\Open\\ddeexec\\Topic", L"REG_SZ", nullptr, L"\"system\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script", L"REG_DWORD", L"EditFlags", L"0x0", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script", L"REG_SZ", nullptr, L"\"Korvane Script File\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script", L"REG_DWORD", L"BrowserFlags", L"0x8", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script\\DefaultIcon", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\shell.dll,1\""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script\\Shell", L"REG_SZ", nullptr, L"\"open\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script\\Shell\\Open", L"REG_SZ", nullptr, L"\"Open\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script\\Shell\\Open\\command", L"REG_SZ", nullptr, L"\"\\\"", kWithProductFolder,
     L"\\Korvane.exe\\\" \\\"/J=%1\\\"\""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script\\Shell\\Open\\ddeexec\\Application", L"REG_SZ", nullptr, L"\"Korvane.Script\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.Script\\Shell\\Open\\ddeexec\\Topic", L"REG_SZ", nullptr, L"\"system\"", kWithoutProductFolder, L""},
};

// The COM class of the CAD controller and its version-specific ProgID.
#define KTR_CLSID_KEY L"HKEY_CLASSES_ROOT\\CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}"
constexpr ValueRow kComClass[] = {
    {KTR_CLSID_KEY, L"REG_SZ", nullptr, L"\"VeltoCadController.PmCADController\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\InprocServer32", L"REG_SZ", L"RuntimeVersion", L"\"v4.0.30319\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\InprocServer32", L"REG_SZ", L"Assembly",
     L"\"VeltoCadController.18.2, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\InprocServer32", L"REG_SZ", nullptr, L"\"mscoree.dll\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\InprocServer32", L"REG_SZ", L"Class", L"\"VeltoCadController.PmCADController\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\InprocServer32", L"REG_SZ", L"ThreadingModel", L"\"Both\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\InprocServer32", L"REG_SZ", L"CodeBase", L"\"file:///", kWithProductFolder,
     L"\\Addins/VELTO 18.2/VeltoCadController.18.2.dll\""},
    {KTR_CLSID_KEY L"\\InprocServer32\\1.0.0.0", L"REG_SZ", L"RuntimeVersion", L"\"v4.0.30319\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\InprocServer32\\1.0.0.0", L"REG_SZ", L"CodeBase", L"\"file:///", kWithProductFolder,
     L"\\Addins/VELTO 18.2/VeltoCadController.18.2.dll\""},
    {KTR_CLSID_KEY L"\\InprocServer32\\1.0.0.0", L"REG_SZ", L"Class", L"\"VeltoCadController.PmCADController\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\InprocServer32\\1.0.0.0", L"REG_SZ", L"Assembly",
     L"\"VeltoCadController.18.2, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null\"", kWithoutProductFolder, L""},
    {KTR_CLSID_KEY L"\\ProgId", L"REG_SZ", nullptr, L"\"Korvane.VeltoCadController.182\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.VeltoCadController.182", L"REG_SZ", nullptr, L"\"VeltoCadController.PmCADController\"", kWithoutProductFolder, L""},
    {L"HKEY_CLASSES_ROOT\\Korvane.VeltoCadController.182\\CLSID", L"REG_SZ", nullptr,
     L"\"{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}\"", kWithoutProductFolder, L""},
};
#undef KTR_CLSID_KEY

// The product as a plug-in of the suite's CAD integration.
#define KTR_PLUGIN_KEY L"HKEY_LOCAL_MACHINE\\Software\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane"
constexpr ValueRow kPlugIn[] = {
    {KTR_PLUGIN_KEY, L"REG_DWORD", L"UseCADController", L"0x1", kWithoutProductFolder, L""},
    {KTR_PLUGIN_KEY, L"REG_SZ", L"Extensions", L"\"*.krdoc\"", kWithoutProductFolder, L""},
    {KTR_PLUGIN_KEY, L"REG_SZ", L"ProxyProgId", L"\"Korvane.VeltoCadController.110\"", kWithoutProductFolder, L""},
    {KTR_PLUGIN_KEY, L"REG_DWORD", L"RunOutOfProc", L"0x1", kWithoutProductFolder, L""},
    {KTR_PLUGIN_KEY, L"REG_SZ", L"ProgId", L"\"Korvane.VeltoPlugIn.110\"", kWithoutProductFolder, L""},
};
#undef KTR_PLUGIN_KEY

// Help-file locations. reg.exe is started without a shell, so the percent
// signs reach it as written: the expandable values carry single ones.
constexpr ValueRow kHelpFiles[] = {
    {kHelpFilesKey, L"REG_EXPAND_SZ", L"IMTCTC.CHM", L"\"%SystemRoot%\\IME\\IMETC10\\HELP\"", kWithoutProductFolder, L""},
    {kHelpFilesKey, L"REG_EXPAND_SZ", L"IMTCEN.CHM", L"\"%SystemRoot%\\IME\\IMETC10\\HELP\"", kWithoutProductFolder, L""},
    {kHelpFilesKey, L"REG_SZ", L"KorvaneSupport.ja.chm", L"\"%ProgramData%\\Korvane\\Help\"", kWithoutProductFolder, L""},
    {kHelpFilesKey, L"REG_SZ", L"KorvaneSupport.chm", L"\"%ProgramData%\\Korvane\\Help\"", kWithoutProductFolder, L""},
    {kHelpFilesKey, L"REG_SZ", L"KorvaneSupport.de.chm", L"\"%ProgramData%\\Korvane\\Help\"", kWithoutProductFolder, L""},
    {kHelpFilesKey, L"REG_SZ", L"KorvaneSupport.fr.chm", L"\"%ProgramData%\\Korvane\\Help\"", kWithoutProductFolder, L""},
};

template <size_t N>
void WriteRows(const ValueRow (&rows)[N], const wchar_t* productFolder) {
  for (const ValueRow& row : rows) {
    RegAddJoined(row.key, row.type, row.valueName, row.dataBefore,
                 row.withProductFolder ? productFolder : L"", row.dataAfter);
  }
}

// The release key records the version and location; each write runs only
// when the one before it was launched. The version text comes from the
// installation, so it is quoted and escaped like a key: a blank or a quote
// in it stays inside the one data argument.
bool WriteReleaseKey(const wchar_t* productFolder, const wchar_t* versionText) {
  OwnedString key = ReleaseKeyName();
  std::wstring version = EscapeQuotedArgument(versionText);
  bool launched = RegAddJoined(key.get(), L"REG_SZ", L"Version", L"\"", version.c_str(), L"\"") &&
                  RegAddJoined(key.get(), L"REG_SZ", L"Path", L"\"", productFolder, L"\"") &&
                  RegAddJoined(key.get(), L"REG_SZ", L"Executable", L"\"Korvane.exe\"", L"", L"");
  FreeString(&key);
  return launched;
}

}  // namespace

void RegisterFileType(const wchar_t* extension, const wchar_t* progId, const wchar_t* description,
                      const wchar_t* openCommand, const wchar_t* iconData) {
  OwnedString key = ConcatStrings({L"HKEY_CLASSES_ROOT\\", extension});
  OwnedString data = ConcatStrings({L"\"", progId, L"\""});
  RegAddValue(key.get(), L"REG_SZ", nullptr, data.get());

  key = ConcatStrings({L"HKEY_CLASSES_ROOT\\", progId});
  data = ConcatStrings({L"\"", description, L"\""});
  RegAddValue(key.get(), L"REG_SZ", nullptr, data.get());

  key = ConcatStrings({L"HKEY_CLASSES_ROOT\\", progId, L"\\Shell\\open\\command"});
  data = ConcatStrings({L"\"", openCommand, L"\""});
  RegAddValue(key.get(), L"REG_SZ", nullptr, data.get());

  key = ConcatStrings({L"HKEY_CLASSES_ROOT\\", progId, L"\\DefaultIcon"});
  RegAddValue(key.get(), L"REG_SZ", nullptr, iconData);
}

void RegisterExtension(const wchar_t* extension, const wchar_t* openCommand,
                       const wchar_t* iconData) {
  // "VELTO v182 .krdoc File": blanks and dot belong to the ProgID.
  OwnedString progId = ConcatStrings({L"VELTO v", kReleaseNumber, L" ", extension, L" File"});
  RegisterFileType(extension, progId.get(), progId.get(), openCommand, iconData);
}

bool RegisterComponents(const wchar_t* installRoot) {
  OwnedString productFolder = ProductFolder(installRoot);

  WriteRows(kDrawingTypes, productFolder.get());
  for (const ExtensionRow& row : kExtensions) {
    OwnedString openCommand = ConcatStrings({L"\\\"", productFolder.get(), row.openCommandAfterFolder});
    OwnedString iconData = ConcatStrings({L"\"", productFolder.get(), row.iconAfterFolder});
    RegisterExtension(row.extension, openCommand.get(), iconData.get());
  }

  OwnedString versionText = ReadVersionText(productFolder.get());
  RegisterApiVersions(installRoot, versionText.get(), productFolder.get());

  WriteRows(kDocumentTypes, productFolder.get());
  bool releaseKeyLaunched = WriteReleaseKey(productFolder.get(), versionText.get());
  WriteRows(kComClass, productFolder.get());
  WriteRows(kPlugIn, productFolder.get());
  FreeString(&versionText);
  WriteRows(kHelpFiles, productFolder.get());
  return releaseKeyLaunched;
}
