// Facts about the installed product that both programs derive the same way:
// the API version table, the version text from the product folder, and the
// key names and tool lines that configure writes and starts and unconfigure
// deletes and starts again, composed here once so that the two stay matched.
#pragma once

#include "text.h"

struct ApiVersion {
  const wchar_t* major;
  const wchar_t* minor;
};

// The API assemblies' (major, minor) versions, in the order both programs
// register and unregister them.
constexpr ApiVersion kApiVersions[] = {
    {L"3", L"4"},  {L"4", L"1"},  {L"5", L"3"},  {L"6", L"2"},  {L"7", L"3"},
    {L"8", L"1"},  {L"9", L"2"},  {L"10", L"1"}, {L"11", L"2"}, {L"12", L"1"},
    {L"13", L"1"}, {L"14", L"1"}, {L"15", L"1"}, {L"16", L"1"}, {L"17", L"1"},
};

// Used when version.txt cannot be read or holds no first line.
constexpr wchar_t kDefaultVersionText[] = L"0000";

// The first line of <product folder>\version.txt: the text before the first
// carriage return (leading ones skipped; a line feed is not a separator),
// converted from UTF-8, after a leading byte-order mark. The default when
// the file cannot be read, is larger than kInstallationFileLimit, holds no
// first line, or holds a backslash (the text becomes part of registry key
// names, where a backslash would name nested keys).
OwnedString ReadVersionText(const wchar_t* productFolder);

// The same rule applied to the bytes of a version file (byte-order mark
// already skipped), NUL-terminated.
OwnedString VersionTextFromBytes(const char* bytes);

// The product folder below the install root. File names are case-blind, so
// the two spellings name one folder; each line keeps the spelling it has
// always had: the tools, the handlers and the registry data name "\krmx",
// the assemblies' paths "\KRMX".
constexpr wchar_t kProductFolder[] = L"\\krmx";
constexpr wchar_t kAssemblyFolder[] = L"\\KRMX";

// <root>\krmx
OwnedString ProductFolder(const wchar_t* installRoot);

// Starts a composed command line (a reg.exe line or a tool's) through
// LaunchHiddenDetached, then releases it; LaunchHiddenDetached's result.
int LaunchHiddenDetachedAndFree(OwnedString line);

// The AutoCAD drawing types configure points at the product's icons;
// unconfigure keeps them (see registeredkeys.h for every key's fate).
constexpr wchar_t kDwgTypeKey[] = L"HKEY_CLASSES_ROOT\\.dwg";
constexpr wchar_t kDxfTypeKey[] = L"HKEY_CLASSES_ROOT\\.dxf";
constexpr wchar_t kDwgIconKey[] = L"HKEY_CLASSES_ROOT\\AutoCAD.Drawing.17\\DefaultIcon";
constexpr wchar_t kDxfIconKey[] = L"HKEY_CLASSES_ROOT\\AutoCADDrawingInterchange.17\\DefaultIcon";

// "VELTO v182 <extension> File": the ProgID configure ties a product
// extension to (blanks and dot belong to it); unconfigure keeps both.
OwnedString ExtensionProgId(const wchar_t* extension);

// The keys configure fills value by value below them and unconfigure deletes
// whole: the three document ProgIDs, the CAD controller's COM class and its
// version-specific ProgID, and the product's CAD-integration plug-in.
constexpr wchar_t kDocumentTypeKey[] = L"HKEY_CLASSES_ROOT\\Korvane.Document";
constexpr wchar_t kJournalTypeKey[] = L"HKEY_CLASSES_ROOT\\Korvane.Journal";
constexpr wchar_t kScriptTypeKey[] = L"HKEY_CLASSES_ROOT\\Korvane.Script";
constexpr wchar_t kComClassKey[] =
    L"HKEY_CLASSES_ROOT\\CLSID\\{E6A586E8-3FFC-43DF-961E-58A3C6BE8A93}";
constexpr wchar_t kControllerProgIdKey[] = L"HKEY_CLASSES_ROOT\\Korvane.VeltoCadController.182";
constexpr wchar_t kPlugInKey[] =
    L"HKEY_LOCAL_MACHINE\\Software\\VELTO, Inc.\\v110\\CAD Integration\\Plugins\\Korvane";

// The keys whose values configure writes by name and unconfigure deletes by
// name (the help files, the fonts).
constexpr wchar_t kHelpFilesKey[] = L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\HTML Help";
// The font value names differ between the programs on purpose: configure
// writes each font under its plain name ("Korvane ASME"), unconfigure
// deletes only the "<name> (TrueType)" values (the usual form of a TrueType
// font's value here). The plain names stay, like the font files: the fonts
// remain installed, and another release may use them.
constexpr wchar_t kFontsKey[] =
    L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

// One help-file value below kHelpFilesKey: configure writes the rows in this
// order, unconfigure deletes them by name in the same order. The data is as
// passed to reg.exe: quoted, and since reg.exe is started without a shell,
// the percent signs reach it as written, so the expandable values carry
// single ones.
struct HelpFileValue {
  const wchar_t* valueName;
  const wchar_t* type;
  const wchar_t* data;
};

constexpr HelpFileValue kHelpFiles[] = {
    {L"IMTCTC.CHM", L"REG_EXPAND_SZ", L"\"%SystemRoot%\\IME\\IMETC10\\HELP\""},
    {L"IMTCEN.CHM", L"REG_EXPAND_SZ", L"\"%SystemRoot%\\IME\\IMETC10\\HELP\""},
    {L"KorvaneSupport.ja.chm", L"REG_SZ", L"\"%ProgramData%\\Korvane\\Help\""},
    {L"KorvaneSupport.chm", L"REG_SZ", L"\"%ProgramData%\\Korvane\\Help\""},
    {L"KorvaneSupport.de.chm", L"REG_SZ", L"\"%ProgramData%\\Korvane\\Help\""},
    {L"KorvaneSupport.fr.chm", L"REG_SZ", L"\"%ProgramData%\\Korvane\\Help\""},
};

// HKEY_CLASSES_ROOT\Korvane.VeltoKRMX.<release number>: configure stores the
// version, the product folder and the executable there, unconfigure deletes
// it whole.
OwnedString ReleaseKeyName();

// The three keys of one API version, each ending Korvane.<M>.<N>.<version
// text>.0: the class key that holds the Location, and the assembly folders
// the .NET 3.5 and 4 tools search. 15 versions give the 45 per-version keys
// that configure writes and unconfigure deletes whole.
struct ApiVersionKeys {
  OwnedString classKey;
  OwnedString net35FoldersKey;
  OwnedString net4FoldersKey;
};
ApiVersionKeys ComposeApiVersionKeys(const ApiVersion& version, const wchar_t* versionText);

// Korvane.Api.V<M>: the version's folder below <root>\KRMX, which configure
// puts into the assembly cache whole and records for the .NET tools; with
// ".dll" the assembly that unconfigure removes from the cache.
OwnedString ApiAssemblyName(const ApiVersion& version);

// policy\<M>\policy.<M>.<N>.Korvane.Api.V<M>.dll below <root>\KRMX.
OwnedString PolicyAssemblyName(const ApiVersion& version);

// The core assemblies below <root>\KRMX, in the order both programs install
// and remove them, after the API versions.
constexpr const wchar_t* kCoreAssemblies[] = {L"Korvane.Geometry.dll", L"Korvane.Foundation.dll"};

// "<root>\krmx\GACInstall.exe" <option> "<root>\KRMX\<assembly>": one
// assembly-cache operation (configure's -all and -i, unconfigure's -u).
OwnedString ComposeGacInstallLine(const wchar_t* installRoot, const wchar_t* option,
                                  const wchar_t* assembly);

// "<root>\krmx\ngenwrapper.exe" <verb> inputfile=ngen.txt dependencies=false "<root>\KRMX"
// (configure's install, unconfigure's uninstall).
OwnedString ComposeNgenWrapperLine(const wchar_t* installRoot, const wchar_t* verb);

// "<system root>\system32\regsvr32.exe" "<root>\krmx\ThumbnailHandler.dll" <switches>
// (configure's /s, unconfigure's /s /u).
OwnedString ComposeThumbnailHandlerLine(const wchar_t* systemRoot, const wchar_t* installRoot,
                                        const wchar_t* switches);

// "<framework folder>\RegAsm.exe" "<root>\krmx\KorvanePreviewHandler.dll" <switches>
// (configure's /codebase /silent, unconfigure's /unregister /silent).
OwnedString ComposePreviewHandlerLine(const wchar_t* frameworkFolder, const wchar_t* installRoot,
                                      const wchar_t* switches);
