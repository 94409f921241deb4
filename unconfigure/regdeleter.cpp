#include "regdeleter.h"

#include "processes.h"
#include "registrytool.h"
#include "toolpaths.h"

Outcome DeleteRegistryValue(const RunContext& context, const RegistryDeletion& deletion) {
  if (context.windowsFolder.empty()) return Skipped(L"no Windows folder");
  return StartDetached(RegDeleteLine(context.windowsFolder, deletion.key, deletion.name));
}

void DeleteRegistryValues(const RunContext& context, const std::vector<RegistryDeletion>& deletions, Steps* steps) {
  for (const RegistryDeletion& deletion : deletions) steps->Add(DeleteRegistryValue(context, deletion));
}

OwnedString ComposeRegDeleteLine(const wchar_t* key, const wchar_t* valueName) {
  OwnedString windows = SystemWindowsFolder();
  if (!windows) return nullptr;
  return CopyString(RegDeleteLineAsWritten(windows.get(), key, valueName).c_str());
}

void RegDeleteKeyOrValue(const wchar_t* key, const wchar_t* valueName) {
  OwnedString line = ComposeRegDeleteLine(key, valueName);
  if (line) StartDetached(line.get());
}
