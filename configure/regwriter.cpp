#include "regwriter.h"

#include "processes.h"
#include "product.h"
#include "toolpaths.h"

#include <string>
#include <utility>

// One write, as reg.exe receives it:
//   "<WinDir>\system32\reg.exe" ADD "<key>" /t <type> /f /v <name> /d <data> /reg:64
// with /ve in place of "/v <name>" for the default value. The key is quoted
// here and escaped by the argv rules, so a key holding a quote (a version
// text from the installation) cannot end its argument early. The type, the
// value name and the data are inserted as the callers compose them: a name
// with blanks and string data carry their own quotes.
OwnedString ComposeRegAddLine(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                              const wchar_t* data) {
  OwnedString winDir = ReadWindowsFolder(L"WinDir");
  if (!winDir) return nullptr;
  std::wstring quotedKey = EscapeQuotedArgument(key);
  return ConcatStrings({L"\"", winDir.get(), L"\\system32\\reg.exe\" ADD \"", quotedKey.c_str(),
                        L"\" /t ", type, L" /f /v", valueName != nullptr ? L" " : L"e",
                        valueName, L" /d ", data, L" /reg:64"});
}

bool RegAddValue(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                 const wchar_t* data) {
  OwnedString line = ComposeRegAddLine(key, type, valueName, data);
  if (!line) return false;
  return LaunchHiddenDetachedAndFree(std::move(line)) != -1;
}

bool RegAddJoined(const wchar_t* key, const wchar_t* type, const wchar_t* valueName,
                  const wchar_t* piece1, const wchar_t* piece2, const wchar_t* piece3) {
  OwnedString data = ConcatStrings({piece1, piece2, piece3});
  return RegAddValue(key, type, valueName, data.get());
}
