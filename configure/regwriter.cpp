#include "regwriter.h"

#include "processes.h"
#include "registrytool.h"
#include "toolpaths.h"

Outcome WriteRegistryValue(const RunContext& context, const RegistryValue& row, const ApiVersion* api) {
  // Without a Windows folder the run's opening said so once; no line is
  // composed, and nothing is started from elsewhere.
  if (context.windowsFolder.empty()) return Skipped(L"no Windows folder");
  return StartDetached(RegAddLine(context.windowsFolder, ExpandValue(row, FactsOf(context, api))));
}

bool WriteRegistryGroup(const RunContext& context, RegistryGroup group, const ApiVersion* api, Steps* steps,
                        bool chained) {
  bool all = true;
  for (const RegistryValue& row : RegistryValues()) {
    if (row.group != group || (chained && !all)) continue;
    all = steps->Add(WriteRegistryValue(context, row, api)).outcome == Result::kDone && all;
  }
  return all;
}

OwnedString ComposeRegAddLine(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                              const wchar_t* data) {
  OwnedString windows = SystemWindowsFolder();
  if (!windows) return nullptr;
  return CopyString(RegAddLineAsWritten(windows.get(), key, type, valueName, data).c_str());
}

bool RegAddValue(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                 const wchar_t* data) {
  OwnedString line = ComposeRegAddLine(key, type, valueName, data);
  return line && StartDetached(line.get()).outcome == Result::kDone;
}

bool RegAddJoined(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                  const wchar_t* piece1, const wchar_t* piece2, const wchar_t* piece3) {
  OwnedString data = ConcatStrings({piece1, piece2, piece3});
  return RegAddValue(key, type, valueName, data.get());
}
