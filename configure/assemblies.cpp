#include "assemblies.h"

#include "processes.h"
#include "regwriter.h"

#include <cwchar>

void RegisterApiVersion(const RunContext& context, const ApiVersion& version, Steps* steps) {
  const wchar_t* root = context.installRoot.c_str();
  OwnedString api = ApiAssemblyName(version);
  steps->Add(StartDetached(ComposeGacInstallLine(root, L"-all", api.get())));
  OwnedString policy = PolicyAssemblyName(version);
  steps->Add(StartDetached(ComposeGacInstallLine(root, L"-i", policy.get())));
  WriteRegistryGroup(context, RegistryGroup::kApiVersion, &version, steps);
}

void RegisterApiVersions(const RunContext& context, Steps* steps) {
  for (const ApiVersion& version : kApiVersions) RegisterApiVersion(context, version, steps);
}

Outcome InstallCoreAssemblies(const RunContext& context) {
  Steps steps;
  for (const wchar_t* assembly : kCoreAssemblies) {
    steps.Add(StartDetached(ComposeGacInstallLine(context.installRoot.c_str(), L"-i", assembly)));
  }
  OwnedString skip = GetEnvironmentString(L"SKIPNGEN");
  if (skip && std::wcscmp(skip.get(), L"1") == 0) {
    steps.Add(Skipped(L"SKIPNGEN is 1"));
  } else {
    steps.Add(StartDetached(ComposeNgenWrapperLine(context.installRoot.c_str(), L"install")));
  }
  return steps.Summary();
}

void InstallCoreAssemblies(const wchar_t* installRoot) { InstallCoreAssemblies(ContextForInstallRoot(installRoot)); }
