/*
 * Puts the managed assemblies in place by composing command lines and launching them hidden and
 * detached. An API version gets its two cache installs first, then three folder values under keys
 * composed from the same table row. No launch result is looked at, so a failed step does not stop
 * the later ones.
 */
#include "assemblies.h"

#include "regwriter.h"

#include <cwchar>

void RegisterApiVersion(const wchar_t* installRoot, const ApiVersion& version,
                        const wchar_t* versionText, const wchar_t* productFolder) {
  OwnedString api = ApiAssemblyName(version);
  LaunchHiddenDetachedAndFree(ComposeGacInstallLine(installRoot, L"-all", api.get()));
  OwnedString policy = PolicyAssemblyName(version);
  LaunchHiddenDetachedAndFree(ComposeGacInstallLine(installRoot, L"-i", policy.get()));

  ApiVersionKeys keys = ComposeApiVersionKeys(version, versionText);
  // Location ends in two backslashes and a quote, stored as one backslash.
  RegAddJoined(keys.classKey.get(), L"REG_SZ", L"Location", L"\"", productFolder, L"\\\\\"");

  // Carries the closing quote of the data: product folder D:\P and assembly name A give
  // "D:\P\A\.NET 3.5", written as the key's default value.
  OwnedString net35Folder = ConcatStrings({L"\\", api.get(), L"\\.NET 3.5", L"\""});
  RegAddJoined(keys.net35FoldersKey.get(), L"REG_SZ", nullptr, L"\"", productFolder, net35Folder.get());

  OwnedString net4Folder = ConcatStrings({L"\\", api.get(), L"\""});
  RegAddJoined(keys.net4FoldersKey.get(), L"REG_SZ", nullptr, L"\"", productFolder, net4Folder.get());
}

void RegisterApiVersions(const wchar_t* installRoot, const wchar_t* versionText,
                         const wchar_t* productFolder) {
  for (const ApiVersion& version : kApiVersions) {
    RegisterApiVersion(installRoot, version, versionText, productFolder);
  }
}

void InstallCoreAssemblies(const wchar_t* installRoot) {
  for (const wchar_t* assembly : kCoreAssemblies) {
    LaunchHiddenDetachedAndFree(ComposeGacInstallLine(installRoot, L"-i", assembly));
  }
  // The null test must come before wcscmp. Other values, such as "true" or "01", still launch the
  // wrapper.
  OwnedString skip = GetEnvironmentString(L"SKIPNGEN");
  if (skip && std::wcscmp(skip.get(), L"1") == 0) return;
  LaunchHiddenDetachedAndFree(ComposeNgenWrapperLine(installRoot, L"install"));
}
