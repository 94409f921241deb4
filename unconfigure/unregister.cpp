#include "unregister.h"

#include "processes.h"
#include "regdeleter.h"

Outcome UnregisterThumbnailHandler(const RunContext& context) {
  return StartThumbnailHandler(context.windowsFolder, context.installRoot, L"/s /u", L"thumbnail handler unregistration");
}

void UnregisterThumbnailHandler(const wchar_t* installRoot) {
  UnregisterThumbnailHandler(ContextForInstallRoot(installRoot));
}

Outcome UnregisterPreviewHandler(const RunContext& context) {
  return StartPreviewHandler(context.installRoot, L"/unregister /silent", L"preview handler unregistration");
}

void UnregisterPreviewHandler(const wchar_t* installRoot) {
  UnregisterPreviewHandler(ContextForInstallRoot(installRoot));
}

void UnregisterApiVersion(const RunContext& context, const ApiVersion& version, Steps* steps) {
  // configure puts the version's folder into the cache whole (-all); the
  // removal names the API assembly's file.
  const wchar_t* root = context.installRoot.c_str();
  OwnedString api = ApiAssemblyName(version);
  OwnedString apiFile = ConcatStrings({api.get(), L".dll"});
  steps->Add(StartDetached(ComposeGacInstallLine(root, L"-u", apiFile.get())));
  OwnedString policy = PolicyAssemblyName(version);
  steps->Add(StartDetached(ComposeGacInstallLine(root, L"-u", policy.get())));
  DeleteRegistryValues(context, RegistryDeletions(true, FactsOf(context, &version)), steps);
}

Outcome UnregisterAll(const RunContext& context) {
  Steps steps;
  for (const ApiVersion& version : kApiVersions) UnregisterApiVersion(context, version, &steps);
  for (const wchar_t* assembly : kCoreAssemblies) {
    steps.Add(StartDetached(ComposeGacInstallLine(context.installRoot.c_str(), L"-u", assembly)));
  }
  // SKIPNGEN is not read here: the images of an earlier run without it go too.
  steps.Add(StartDetached(ComposeNgenWrapperLine(context.installRoot.c_str(), L"uninstall")));
  steps.Add(UnregisterThumbnailHandler(context));
  steps.Add(UnregisterPreviewHandler(context));
  DeleteRegistryValues(context, RegistryDeletions(false, FactsOf(context)), &steps);
  return steps.Summary();
}

void UnregisterAll(const wchar_t* installRoot) { UnregisterAll(ContextForInstallRoot(installRoot)); }
