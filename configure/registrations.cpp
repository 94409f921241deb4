/*
 * Turns tables of registry values into reg.exe writes that tie the product to its file types, COM
 * class, plug-in entry and help files. RegisterComponents derives the product folder once and
 * passes it down; most tables go through WriteRows, while the product's own extensions go through
 * RegisterExtension and RegisterFileType. The version text is read before the API versions are
 * registered, because they and the release key both use it. Of all these writes, only those of the
 * release key decide the result.
 */
#include "registrations.h"

#include "assemblies.h"
#include "product.h"
#include "regwriter.h"
#include "releaseinfo.h"
#include "processes.h"

#include <string>

namespace {

// One registry value as a row of data: the key is baseKey followed by subkey
// (empty for the base key itself), so that the keys unconfigure deletes whole
// stand in the rows by their shared names. The data passed to reg.exe is
// dataBefore, then the product folder when the row uses it, then dataAfter.
// A null value name is the key's default value (/ve).
struct ValueRow {
  const wchar_t* baseKey;
  // Brings its own leading backslash, since WriteRows joins it to baseKey with nothing in between.
  // A subkey without one would run into the last name of the base key.
  const wchar_t* subkey;
  const wchar_t* type;
  const wchar_t* valueName;
  // When the row uses the product folder, the opening quote stands here and the closing one in
  // dataAfter, so both must be changed together. With the folder D:\P, the .dwg icon row gives
  // "D:\P\dwg.ico" as one argument, even if the folder holds blanks.
  const wchar_t* dataBefore;
  bool withProductFolder;
  const wchar_t* dataAfter;
};

constexpr bool kWithProductFolder = true;
constexpr bool kWithoutProductFolder = false;

// Drawing types: the two AutoCAD types point at the product's icons.
constexpr ValueRow kDrawingTypes[] = {
    {kDwgTypeKey, L"", L"REG_SZ", nullptr, L"\"AutoCAD.Drawing.17\"", kWithoutProductFolder, L""},
    {kDxfTypeKey, L"", L"REG_SZ", nullptr, L"\"AutoCADDrawingInterchange.17\"", kWithoutProductFolder, L""},
    {kDwgIconKey, L"", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\dwg.ico\""},
    {kDxfIconKey, L"", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\dxf.ico\""},
};

// The product's extensions. Open commands are composed quote-escaped, so that
// reg.exe stores the executable and the document placeholder each in quotes.
struct ExtensionRow {
  const wchar_t* extension;
  // Has no closing outer quote, because RegisterFileType puts the whole command in quotes.
  // iconAfterFolder does end in one, because icon data is passed on unchanged.
  const wchar_t* openCommandAfterFolder;
  const wchar_t* iconAfterFolder;
};

// Traced for .krscript with the product folder D:\P: RegisterComponents composes
// \"D:\P\Korvane.exe\" \"%1\" and RegisterFileType adds the outer quotes. After reg.exe has parsed
// its arguments, the stored command is "D:\P\Korvane.exe" "%1", so a document path with blanks
// still reaches the program as one argument.
constexpr ExtensionRow kExtensions[] = {
    {L".krdoc", L"\\Korvane.exe\\\" \\\"%1\\\" \\\"\\USERUNNINGKORVANE=true\\\"", L"\\shell.dll,1\""},
    {L".krjournal", L"\\Korvane.exe\\\" \\\"\\J=%1\\\"", L"\\shell.dll,2\""},
    {L".krscript", L"\\Korvane.exe\\\" \\\"%1\\\"", L"\\shell.dll,1\""},
};

// Document ProgIDs with their open commands and DDE settings.
constexpr ValueRow kDocumentTypes[] = {
    {kDocumentTypeKey, L"", L"REG_DWORD", L"BrowserFlags", L"0x0", kWithoutProductFolder, L""},
    {kDocumentTypeKey, L"", L"REG_DWORD", L"EditFlags", L"0x8", kWithoutProductFolder, L""},
    {kDocumentTypeKey, L"", L"REG_SZ", nullptr, L"\"Korvane Design Document\"", kWithoutProductFolder, L""},
    {kDocumentTypeKey, L"\\DefaultIcon", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\shell.dll,1\""},
    {kDocumentTypeKey, L"\\Shell", L"REG_SZ", nullptr, L"\"open\"", kWithoutProductFolder, L""},
    {kDocumentTypeKey, L"\\Shell\\Open", L"REG_SZ", nullptr, L"\"Open\"", kWithoutProductFolder, L""},
    {kDocumentTypeKey, L"\\Shell\\Open\\command", L"REG_SZ", nullptr, L"\"\\\"", kWithProductFolder,
     L"\\Korvane.exe\\\" \\\"%1\\\"  \\\"/USERUNNINGKORVANE=true\\\"\""},
    {kDocumentTypeKey, L"\\Shell\\Open\\ddeexec\\Application", L"REG_SZ", nullptr, L"\"Korvane.Document\"", kWithoutProductFolder, L""},
    {kDocumentTypeKey, L"\\Shell\\Open\\ddeexec\\Topic", L"REG_SZ", nullptr, L"\"system\"", kWithoutProductFolder, L""},
    {kJournalTypeKey, L"", L"REG_DWORD", L"EditFlags", L"0x0", kWithoutProductFolder, L""},
    {kJournalTypeKey, L"", L"REG_SZ", nullptr, L"\"Korvane Journal File\"", kWithoutProductFolder, L""},
    {kJournalTypeKey, L"", L"REG_DWORD", L"BrowserFlags", L"0x8", kWithoutProductFolder, L""},
    {kJournalTypeKey, L"\\DefaultIcon", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\shell.dll,2\""},
    {kJournalTypeKey, L"\\Shell", L"REG_SZ", nullptr, L"\"open\"", kWithoutProductFolder, L""},
    {kJournalTypeKey, L"\\Shell\\Open", L"REG_SZ", nullptr, L"\"Open\"", kWithoutProductFolder, L""},
    {kJournalTypeKey, L"\\Shell\\Open\\command", L"REG_SZ", nullptr, L"\"\\\"", kWithProductFolder,
     L"\\Korvane.exe\\\" \\\"/J=%1\\\"\""},
    {kJournalTypeKey, L"\\Shell\\Open\\ddeexec\\Application", L"REG_SZ", nullptr, L"\"Korvane.Journal\"", kWithoutProductFolder, L""},
    {kJournalTypeKey, L"\\Shell\\Open\\ddeexec\\Topic", L"REG_SZ", nullptr, L"\"system\"", kWithoutProductFolder, L""},
    {kScriptTypeKey, L"", L"REG_DWORD", L"EditFlags", L"0x0", kWithoutProductFolder, L""},
    {kScriptTypeKey, L"", L"REG_SZ", nullptr, L"\"Korvane Script File\"", kWithoutProductFolder, L""},
    {kScriptTypeKey, L"", L"REG_DWORD", L"BrowserFlags", L"0x8", kWithoutProductFolder, L""},
    {kScriptTypeKey, L"\\DefaultIcon", L"REG_SZ", nullptr, L"\"", kWithProductFolder, L"\\shell.dll,1\""},
    {kScriptTypeKey, L"\\Shell", L"REG_SZ", nullptr, L"\"open\"", kWithoutProductFolder, L""},
    {kScriptTypeKey, L"\\Shell\\Open", L"REG_SZ", nullptr, L"\"Open\"", kWithoutProductFolder, L""},
    {kScriptTypeKey, L"\\Shell\\Open\\command", L"REG_SZ", nullptr, L"\"\\\"", kWithProductFolder,
     L"\\Korvane.exe\\\" \\\"/J=%1\\\"\""},
    {kScriptTypeKey, L"\\Shell\\Open\\ddeexec\\Application", L"REG_SZ", nullptr, L"\"Korvane.Script\"", kWithoutProductFolder, L""},
    {kScriptTypeKey, L"\\Shell\\Open\\ddeexec\\Topic", L"REG_SZ", nullptr, L"\"system\"", kWithoutProductFolder, L""},
};

// The COM class of the CAD controller and its version-specific ProgID.
constexpr ValueRow kComClass[] = {
    {kComClassKey, L"", L"REG_SZ", nullptr, L"\"VeltoCadController.PmCADController\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\InprocServer32", L"REG_SZ", L"RuntimeVersion", L"\"v4.0.30319\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\InprocServer32", L"REG_SZ", L"Assembly",
     L"\"VeltoCadController.18.2, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\InprocServer32", L"REG_SZ", nullptr, L"\"mscoree.dll\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\InprocServer32", L"REG_SZ", L"Class", L"\"VeltoCadController.PmCADController\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\InprocServer32", L"REG_SZ", L"ThreadingModel", L"\"Both\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\InprocServer32", L"REG_SZ", L"CodeBase", L"\"file:///", kWithProductFolder,
     L"\\Addins/VELTO 18.2/VeltoCadController.18.2.dll\""},
    {kComClassKey, L"\\InprocServer32\\1.0.0.0", L"REG_SZ", L"RuntimeVersion", L"\"v4.0.30319\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\InprocServer32\\1.0.0.0", L"REG_SZ", L"CodeBase", L"\"file:///", kWithProductFolder,
     L"\\Addins/VELTO 18.2/VeltoCadController.18.2.dll\""},
    {kComClassKey, L"\\InprocServer32\\1.0.0.0", L"REG_SZ", L"Class", L"\"VeltoCadController.PmCADController\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\InprocServer32\\1.0.0.0", L"REG_SZ", L"Assembly",
     L"\"VeltoCadController.18.2, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null\"", kWithoutProductFolder, L""},
    {kComClassKey, L"\\ProgId", L"REG_SZ", nullptr, L"\"Korvane.VeltoCadController.182\"", kWithoutProductFolder, L""},
    {kControllerProgIdKey, L"", L"REG_SZ", nullptr, L"\"VeltoCadController.PmCADController\"", kWithoutProductFolder, L""},
    {kControllerProgIdKey, L"\\CLSID", L"REG_SZ", nullptr,
     L"\"{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}\"", kWithoutProductFolder, L""},
};

// The product as a plug-in of the suite's CAD integration.
constexpr ValueRow kPlugIn[] = {
    {kPlugInKey, L"", L"REG_DWORD", L"UseCADController", L"0x1", kWithoutProductFolder, L""},
    {kPlugInKey, L"", L"REG_SZ", L"Extensions", L"\"*.krdoc\"", kWithoutProductFolder, L""},
    {kPlugInKey, L"", L"REG_SZ", L"ProxyProgId", L"\"Korvane.VeltoCadController.110\"", kWithoutProductFolder, L""},
    {kPlugInKey, L"", L"REG_DWORD", L"RunOutOfProc", L"0x1", kWithoutProductFolder, L""},
    {kPlugInKey, L"", L"REG_SZ", L"ProgId", L"\"Korvane.VeltoPlugIn.110\"", kWithoutProductFolder, L""},
};

// Taking the table as an array reference lets N follow from its type, so rows can be added without
// keeping a count. Rows are written in table order, and a failed one does not stop the rest.
template <size_t N>
void WriteRows(const ValueRow (&rows)[N], const wchar_t* productFolder) {
  for (const ValueRow& row : rows) {
    OwnedString key = ConcatStrings({row.baseKey, row.subkey});
    // A row without the product folder passes an empty middle part, so its data is just dataBefore
    // and dataAfter joined.
    RegAddJoined(key.get(), row.type, row.valueName, row.dataBefore,
                 row.withProductFolder ? productFolder : L"", row.dataAfter);
  }
}

void WriteHelpFiles() {
  // The data goes out exactly as the table holds it. Quotes are not added here, so a text with
  // blanks has to be quoted in its row.
  for (const HelpFileValue& help : kHelpFiles) {
    RegAddValue(kHelpFilesKey, help.type, help.valueName, help.data);
  }
}

// The release key records the version and location; each write runs only
// when the one before it was launched. The version text comes from the
// installation, so it is quoted and escaped like a key: a blank or a quote
// in it stays inside the one data argument.
bool WriteReleaseKey(const wchar_t* productFolder, const wchar_t* versionText) {
  OwnedString key = ReleaseKeyName();
  std::wstring version = EscapeQuotedArgument(versionText);
  // The && chain stops at the first failed launch and does not undo earlier ones: if Path fails,
  // Version has already been handed over and Executable is not tried.
  bool launched = RegAddJoined(key.get(), L"REG_SZ", L"Version", L"\"", version.c_str(), L"\"") &&
                  RegAddJoined(key.get(), L"REG_SZ", L"Path", L"\"", productFolder, L"\"") &&
                  RegAddJoined(key.get(), L"REG_SZ", L"Executable", L"\"Korvane.exe\"", L"", L"");
  return launched;
}

}  // namespace

// Writes four default values: the extension names the ProgID, and the ProgID key gets the
// description, the open command and the icon. The arguments differ in quoting: progId, description
// and openCommand come without outer quotes and receive them here, while iconData must bring its
// own. Quotes inside openCommand must already be escaped as \", or they would end the argument
// early.
void RegisterFileType(const wchar_t* extension, const wchar_t* progId, const wchar_t* description,
                      const wchar_t* openCommand, const wchar_t* iconData) {
  OwnedString key = ConcatStrings({L"HKEY_CLASSES_ROOT\\", extension});
  OwnedString data = ConcatStrings({L"\"", progId, L"\""});
  RegAddValue(key.get(), L"REG_SZ", nullptr, data.get());

  key = ConcatStrings({L"HKEY_CLASSES_ROOT\\", progId});
  data = ConcatStrings({L"\"", description, L"\""});
  RegAddValue(key.get(), L"REG_SZ", nullptr, data.get());

  // Registry key names ignore case, so this is the same path below a ProgID as the
  // \Shell\Open\command of the document rows.
  key = ConcatStrings({L"HKEY_CLASSES_ROOT\\", progId, L"\\Shell\\open\\command"});
  data = ConcatStrings({L"\"", openCommand, L"\""});
  RegAddValue(key.get(), L"REG_SZ", nullptr, data.get());

  key = ConcatStrings({L"HKEY_CLASSES_ROOT\\", progId, L"\\DefaultIcon"});
  RegAddValue(key.get(), L"REG_SZ", nullptr, iconData);
}

// The ProgID is derived from the extension and also serves as the description, so the default
// value of the ProgID key is its own name.
void RegisterExtension(const wchar_t* extension, const wchar_t* openCommand,
                       const wchar_t* iconData) {
  OwnedString progId = ExtensionProgId(extension);
  RegisterFileType(extension, progId.get(), progId.get(), openCommand, iconData);
}

// Returns false only when a release key write could not be launched, which ConfigureMain turns
// into exit code 1. Failures in the other groups are not reported.
bool RegisterComponents(const wchar_t* installRoot) {
  OwnedString productFolder = ProductFolder(installRoot);

  WriteRows(kDrawingTypes, productFolder.get());
  for (const ExtensionRow& row : kExtensions) {
    // Opens the escaped quote around the executable path; the row's text closes it right after
    // Korvane.exe.
    OwnedString openCommand = ConcatStrings({L"\\\"", productFolder.get(), row.openCommandAfterFolder});
    // Here the quote is a plain one, the outer quote of the whole argument: folder D:\P and the
    // .krjournal row give "D:\P\shell.dll,2", where the number after the comma selects the icon
    // within the DLL.
    OwnedString iconData = ConcatStrings({L"\"", productFolder.get(), row.iconAfterFolder});
    RegisterExtension(row.extension, openCommand.get(), iconData.get());
  }

  OwnedString versionText = ReadVersionText(productFolder.get());
  RegisterApiVersions(installRoot, versionText.get(), productFolder.get());

  WriteRows(kDocumentTypes, productFolder.get());
  // The result is kept rather than returned at once, so the COM class, the plug-in and the help
  // files are still registered when the release key fails.
  bool releaseKeyLaunched = WriteReleaseKey(productFolder.get(), versionText.get());
  WriteRows(kComClass, productFolder.get());
  WriteRows(kPlugIn, productFolder.get());
  WriteHelpFiles();
  return releaseKeyLaunched;
}
