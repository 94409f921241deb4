#include "registrations.h"

#include "assemblies.h"
#include "regwriter.h"

Outcome RegisterComponents(const RunContext& context) {
  Steps steps;
  WriteRegistryGroup(context, RegistryGroup::kDrawingTypes, nullptr, &steps);
  WriteRegistryGroup(context, RegistryGroup::kProductExtensions, nullptr, &steps);
  RegisterApiVersions(context, &steps);
  WriteRegistryGroup(context, RegistryGroup::kDocumentTypes, nullptr, &steps);
  Steps releaseKey;
  bool released = WriteRegistryGroup(context, RegistryGroup::kReleaseKey, nullptr, &releaseKey, true);
  WriteRegistryGroup(context, RegistryGroup::kComClass, nullptr, &steps);
  WriteRegistryGroup(context, RegistryGroup::kPlugIn, nullptr, &steps);
  WriteRegistryGroup(context, RegistryGroup::kHelpFiles, nullptr, &steps);

  // Only the release key decides; the other steps are counted, and each
  // that failed is traced where it failed.
  Outcome outcome = released ? Outcome() : releaseKey.firstFailure;
  if (!released) {
    outcome.outcome = Result::kFailed;
    outcome.detail = L"the release key's values were not all handed to reg.exe";
  }
  int failed = steps.failed + releaseKey.failed, taken = steps.taken + releaseKey.taken;
  if (failed > 0) {
    outcome.detail += (outcome.detail.empty() ? L"" : L"; ") + std::to_wstring(failed) + L" of " +
                      std::to_wstring(taken) + L" steps failed";
  }
  return outcome;
}

bool RegisterComponents(const wchar_t* installRoot) {
  return RegisterComponents(ContextForInstallRoot(installRoot)).outcome == Result::kDone;
}
