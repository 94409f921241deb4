#include "assemblies.h"

#include "processes.h"
#include "product.h"
#include "regwriter.h"

#include <cwchar>

namespace {

void StartLine(OwnedString line) {
  LaunchHiddenDetached(line.get());
  FreeString(&line);
}

}  // namespace

// The tool lines:
//   "<root>\krmx\GACInstall.exe" <arguments>
//   "<root>\krmx\ngenwrapper.exe" <arguments>
void RunGacInstall(const wchar_t* installRoot, const wchar_t* arguments) {
  StartLine(ConcatStrings({L"\"", installRoot, L"\\krmx\\GACInstall.exe", L"\"", L" ", arguments}));
}

void RunNgenWrapper(const wchar_t* installRoot, const wchar_t* arguments) {
  OwnedString skip = GetEnvironmentString(L"SKIPNGEN");
  if (skip && std::wcscmp(skip.get(), L"1") == 0) return;
  StartLine(ConcatStrings({L"\"", installRoot, L"\\krmx\\ngenwrapper.exe", L"\"", L" ", arguments}));
}

void RegisterApiVersion(const wchar_t* installRoot, const wchar_t* major, const wchar_t* minor,
                        const wchar_t* buildText, const wchar_t* productFolder) {
  // -all "<root>\KRMX\Korvane.Api.V<M>"
  OwnedString folderInstall =
      ConcatStrings({L"-all", L" ", L"\"", installRoot, L"\\KRMX\\Korvane.Api.V", major, L"\""});
  RunGacInstall(installRoot, folderInstall.get());
  FreeString(&folderInstall);

  // -i "<root>\KRMX\policy\<M>\policy.<M>.<N>.Korvane.Api.V<M>.dll"
  OwnedString policyInstall =
      ConcatStrings({L"-i", L" ", L"\"", installRoot, L"\\KRMX\\policy\\", major, L"\\policy.",
                     major, L".", minor, L".Korvane.Api.V", major, L".dll", L"\""});
  RunGacInstall(installRoot, policyInstall.get());
  FreeString(&policyInstall);

  // Location ends in two backslashes and a quote, stored as one backslash.
  OwnedString classKey =
      ConcatStrings({L"HKEY_CLASSES_ROOT\\Korvane.", major, L".", minor, L".", buildText, L".0"});
  RegAddJoined(classKey.get(), L"REG_SZ", L"Location", L"\"", productFolder, L"\\\\\"");
  FreeString(&classKey);

  OwnedString net35Key = ConcatStrings(
      {L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v3.5\\AssemblyFoldersEx\\Korvane",
       L".", major, L".", minor, L".", buildText, L".0"});
  OwnedString net35Folder = ConcatStrings({L"\\Korvane.Api.V", major, L"\\.NET 3.5", L"\""});
  RegAddJoined(net35Key.get(), L"REG_SZ", nullptr, L"\"", productFolder, net35Folder.get());
  FreeString(&net35Key);
  FreeString(&net35Folder);

  OwnedString net4Key = ConcatStrings(
      {L"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\.NETFramework\\v4.0.30319\\AssemblyFoldersEx\\Korvane",
       L".", major, L".", minor, L".", buildText, L".0"});
  OwnedString net4Folder = ConcatStrings({L"\\Korvane.Api.V", major, L"\""});
  RegAddJoined(net4Key.get(), L"REG_SZ", nullptr, L"\"", productFolder, net4Folder.get());
}

void RegisterApiVersions(const wchar_t* installRoot, const wchar_t* buildText,
                         const wchar_t* productFolder) {
  for (const ApiVersion& version : kApiVersions) {
    RegisterApiVersion(installRoot, version.major, version.minor, buildText, productFolder);
  }
}

void InstallCoreAssemblies(const wchar_t* installRoot) {
  OwnedString geometry =
      ConcatStrings({L"-i", L" ", L"\"", installRoot, L"\\KRMX\\Korvane.Geometry.dll", L"\""});
  RunGacInstall(installRoot, geometry.get());
  FreeString(&geometry);

  OwnedString foundation =
      ConcatStrings({L"-i", L" ", L"\"", installRoot, L"\\KRMX\\Korvane.Foundation.dll", L"\""});
  RunGacInstall(installRoot, foundation.get());
  FreeString(&foundation);

  OwnedString nativeImages = ConcatStrings(
      {L"install inputfile=ngen.txt dependencies=false", L" ", L"\"", installRoot, L"\\KRMX", L"\""});
  RunNgenWrapper(installRoot, nativeImages.get());
}
