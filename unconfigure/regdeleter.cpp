#include "regdeleter.h"

#include "product.h"
#include "registrytool.h"

#include <utility>

// One deletion, as reg.exe receives it:
//   "<Windows folder>\system32\reg.exe" DELETE "<key>" /f [/v <name>] /reg:64
// The tool, the quoted key and the view come from the line both programs
// share; a value name is inserted bare and carries its own quotes when it
// holds blanks.
OwnedString ComposeRegDeleteLine(const wchar_t* key, const wchar_t* valueName) {
  return ComposeRegistryToolLine(L"DELETE", key, {L" /f", valueName != nullptr ? L" /v " : nullptr, valueName});
}

void RegDeleteKeyOrValue(const wchar_t* key, const wchar_t* valueName) {
  OwnedString line = ComposeRegDeleteLine(key, valueName);
  if (!line) return;
  LaunchHiddenDetachedAndFree(std::move(line));
}
