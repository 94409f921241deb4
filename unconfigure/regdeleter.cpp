#include "regdeleter.h"

#include "processes.h"
#include "product.h"
#include "toolpaths.h"

#include <string>
#include <utility>

// One deletion, as reg.exe receives it:
//   "<WinDir>\system32\reg.exe" DELETE "<key>" /f [/v <name>] /reg:64
// The key is quoted and escaped by the argv rules exactly as the writer
// does; a value name is inserted bare and carries its own quotes when it
// holds blanks.
OwnedString ComposeRegDeleteLine(const wchar_t* key, const wchar_t* valueName) {
  OwnedString winDir = ReadWindowsFolder(L"WinDir");
  if (!winDir) return nullptr;
  std::wstring quotedKey = EscapeQuotedArgument(key);
  return ConcatStrings({L"\"", winDir.get(), L"\\system32\\reg.exe\" DELETE \"", quotedKey.c_str(),
                        L"\" /f", valueName != nullptr ? L" /v " : nullptr, valueName,
                        L" /reg:64"});
}

void RegDeleteKeyOrValue(const wchar_t* key, const wchar_t* valueName) {
  OwnedString line = ComposeRegDeleteLine(key, valueName);
  if (!line) return;
  LaunchHiddenDetachedAndFree(std::move(line));
}
