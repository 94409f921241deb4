// Facts about the installed product that both programs derive the same way:
// the API version table, the version text from the product folder, and the
// tool lines that configure starts and unconfigure starts again, composed
// here once so that the two stay matched. The registry values are
// registryvalues.h's.
#pragma once

#include "outcome.h"
#include "text.h"

#include <string>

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

// The first line of <product folder>\version.txt (FirstLine: it ends at a
// carriage return or a line feed, line ends before it skipped), converted
// from UTF-8, as ReadInstallationFile reads the file. The default when
// the file cannot be read, is larger than kInstallationFileLimit, holds no
// first line, or holds a backslash (the text becomes part of registry key
// names, where a backslash would name nested keys).
OwnedString ReadVersionText(const wchar_t* productFolder);

// The same rule applied to the bytes of a version file (byte-order mark
// already skipped), NUL-terminated.
OwnedString VersionTextFromBytes(const char* bytes);

// The product folder below the install root. File names are case-blind, so
// the two spellings name one folder; each line keeps its own, so that what
// both programs start and store stays byte for byte the record: the tools,
// the handlers and the registry data name "\krmx", the assemblies' paths
// "\KRMX".
constexpr wchar_t kProductFolder[] = L"\\krmx";
constexpr wchar_t kAssemblyFolder[] = L"\\KRMX";

// <root>\krmx
OwnedString ProductFolder(const wchar_t* installRoot);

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
std::wstring ComposeGacInstallLine(const wchar_t* installRoot, const wchar_t* option,
                                  const wchar_t* assembly);

// "<root>\krmx\ngenwrapper.exe" <verb> inputfile=ngen.txt dependencies=false "<root>\KRMX"
// (configure's install, unconfigure's uninstall).
std::wstring ComposeNgenWrapperLine(const wchar_t* installRoot, const wchar_t* verb);

// "<system root>\system32\regsvr32.exe" "<root>\krmx\ThumbnailHandler.dll" <switches>
// (configure's /s, unconfigure's /s /u).
std::wstring ComposeThumbnailHandlerLine(const wchar_t* systemRoot, const wchar_t* installRoot,
                                        const wchar_t* switches);

// "<framework folder>\RegAsm.exe" "<root>\krmx\KorvanePreviewHandler.dll" <switches>
// (configure's /codebase /silent, unconfigure's /unregister /silent).
std::wstring ComposePreviewHandlerLine(const wchar_t* frameworkFolder, const wchar_t* installRoot,
                                      const wchar_t* switches);

// regsvr32.exe of the Windows folder on the thumbnail handler with the
// switches, started hidden and detached; without a Windows folder skipped
// and traced "<what>: skipped, no Windows folder".
Outcome StartThumbnailHandler(const std::wstring& windowsFolder, const std::wstring& installRoot,
                              const wchar_t* switches, const wchar_t* what);

// RegAsm.exe of the .NET Framework 4 folder (ReadNetFramework4Folder) on
// the preview handler with the switches; without a usable folder skipped
// and traced "<what>: skipped, .NET Framework 4 InstallPath not found" (or
// "... InstallPath "<value>" refused: <reason>").
Outcome StartPreviewHandler(const std::wstring& installRoot, const wchar_t* switches, const wchar_t* what);
